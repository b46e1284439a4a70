#include "entities/lbx/ltm/ltm_path.hpp"

#include "entities/lbx/ltm/service_names.hpp"
#include "text/unicode.hpp"

namespace lbconf::ltm {
namespace {

// Characters allowed in partition and name parts, once White_Space is ruled out.
constexpr bool is_part_char(char c) noexcept {
    return c != '/' && c != '\\' && c != ':' && c != '%';
}

std::size_t part_run(std::string_view s, std::size_t from) noexcept {
    std::size_t i = from;
    while (i < s.size() && is_part_char(s[i])) ++i;
    return i;
}

// Length of the run of Nd digits starting at `from`.
std::size_t digit_run(std::string_view s, std::size_t from) noexcept {
    std::size_t i = from;
    while (i < s.size()) {
        text::CodePoint cp = text::decode_at(s, i);
        if (!text::is_decimal_digit(cp.value)) break;
        i += cp.size;
    }
    return i - from;
}

// The port group `:?(?:(\d+)|(\S+))` over a non-empty tail that holds no White_Space.
// A tail of only ":" leaves nothing for either branch once the colon is taken, so the
// colon goes back and becomes the service text itself.
void match_port_group(std::string_view tail, PathParts& parts) noexcept {
    std::string_view rest = tail;
    if (rest.front() == ':' && rest.size() > 1) rest.remove_prefix(1);
    if (digit_run(rest, 0) == rest.size())
        parts.port = rest;
    else
        parts.svc = rest;
}

// Everything after the name: `(?:%(\d+):?)?` then the port group, then the end.
// With White_Space excluded beforehand the service branch absorbs any remainder,
// so this never fails and the greedy name never has to give characters back.
void match_tail(std::string_view tail, PathParts& parts) noexcept {
    if (tail.size() >= 2 && tail.front() == '%') {
        std::size_t digits = digit_run(tail, 1);
        if (digits > 0) {
            parts.rd = tail.substr(1, digits);
            tail.remove_prefix(1 + digits);
            if (!tail.empty() && tail.front() == ':') tail.remove_prefix(1);
        }
    }
    if (!tail.empty()) match_port_group(tail, parts);
}

// `/?(?P<name>C+(?:/C+)*)` at `from`; the end of the name, or npos when the name is
// empty.  Folders make the name one or more runs joined by single "/": a "/" belongs
// to the name only when a run follows it, otherwise it starts the tail.
std::size_t name_end(std::string_view s, std::size_t from) noexcept {
    if (from < s.size() && s[from] == '/') ++from;
    std::size_t end = part_run(s, from);
    if (end == from) return std::string_view::npos;
    while (end + 1 < s.size() && s[end] == '/' && is_part_char(s[end + 1])) end = part_run(s, end + 1);
    return end;
}

}  // namespace

std::optional<PathParts> match_path(std::string_view s) noexcept {
    if (s.empty() || text::has_white_space(s)) return std::nullopt;
    PathParts parts;
    // The optional partition group is tried first.  Its lazy run cannot pass a "/",
    // so the only candidate ends at the first character outside the class.
    std::size_t start = s.front() == '/' ? 1 : 0;
    std::size_t run_end = part_run(s, start);
    if (run_end > start && run_end < s.size() && s[run_end] == '/') {
        std::size_t name_from = run_end + 1;
        std::size_t end = name_end(s, name_from);
        if (end != std::string_view::npos) {
            parts.partition = s.substr(start, run_end - start);
            std::size_t name_start = s[name_from] == '/' ? name_from + 1 : name_from;
            parts.name = s.substr(name_start, end - name_start);
            match_tail(s.substr(end), parts);
            return parts;
        }
    }
    std::size_t end = name_end(s, 0);
    if (end == std::string_view::npos) return std::nullopt;
    parts.name = s.substr(start, end - start);
    match_tail(s.substr(end), parts);
    return parts;
}

std::optional<std::string_view> path_name(std::string_view text) noexcept {
    auto parts = match_path(text);
    if (!parts) return std::nullopt;
    return parts->name;
}

std::optional<std::string_view> path_partition(std::string_view text,
                                               std::optional<std::string_view> fallback) noexcept {
    auto parts = match_path(text);
    if (parts && parts->partition) return parts->partition;
    return fallback;
}

std::optional<std::uint16_t> path_rd(std::string_view text) noexcept {
    auto parts = match_path(text);
    if (!parts || !parts->rd) return std::nullopt;
    int value = text::ascii_u16(*parts->rd);
    if (value < 0) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

std::optional<std::uint16_t> path_port(std::string_view text) noexcept {
    auto parts = match_path(text);
    if (!parts) return std::nullopt;
    if (parts->port) {
        int value = text::ascii_u16(*parts->port);
        if (value < 0) return std::nullopt;
        return static_cast<std::uint16_t>(value);
    }
    if (parts->svc) return service_port(*parts->svc);
    return std::nullopt;
}

bool is_ipv4_address(std::string_view text) noexcept {
    int octets = 0;
    std::size_t i = 0;
    while (true) {
        std::size_t begin = i;
        int value = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - begin < 3) {
            value = value * 10 + (text[i] - '0');
            ++i;
        }
        std::size_t len = i - begin;
        if (len == 0 || value > 255 || (len > 1 && text[begin] == '0')) return false;
        if (++octets == 4) return i == text.size();
        if (i >= text.size() || text[i] != '.') return false;
        ++i;
    }
}

std::optional<std::string> path_full_path(std::string_view text,
                                          std::optional<std::string_view> fallback) {
    auto partition = path_partition(text, fallback);
    if (!partition) return std::nullopt;
    std::string_view rest = text;
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    // Strip every leading "partition/" (Common/Common/vs1 -> vs1).
    while (rest.size() > partition->size() && rest.starts_with(*partition) &&
           rest[partition->size()] == '/')
        rest.remove_prefix(partition->size() + 1);
    std::string out;
    out.reserve(partition->size() + rest.size() + 2);
    out += '/';
    out += *partition;
    out += '/';
    out += rest;
    return out;
}

LtmPath LtmPath::from_text(std::string_view text) { return LtmPath{text::Text(text::trim(text))}; }

}  // namespace lbconf::ltm
