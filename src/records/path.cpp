#include "records/path.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "records/service_names.hpp"
#include "text/unicode.hpp"

namespace lbconf::records {
namespace {

// The bytes that end a partition or name part, once White_Space is ruled out: one
// table look-up per byte instead of four comparisons.
constexpr std::array<bool, 256> kPartStop = [] {
    std::array<bool, 256> t{};
    for (unsigned char c : {'/', '\\', ':', '%'}) t[c] = true;
    return t;
}();

// Characters allowed in partition and name parts, once White_Space is ruled out.
constexpr bool is_part_char(char c) noexcept { return !kPartStop[static_cast<unsigned char>(c)]; }

// The end of the run of part characters from `from`: sixteen bytes at a time while
// that many are left, as member paths are often longer than that.
std::size_t part_run(std::string_view s, std::size_t from) noexcept {
    std::size_t i = from;
#if defined(__SSE2__)
    const __m128i slash = _mm_set1_epi8('/'), backslash = _mm_set1_epi8('\\');
    const __m128i colon = _mm_set1_epi8(':'), percent = _mm_set1_epi8('%');
    while (i + 16 <= s.size()) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, slash), _mm_cmpeq_epi8(v, backslash)),
                                         _mm_or_si128(_mm_cmpeq_epi8(v, colon), _mm_cmpeq_epi8(v, percent)));
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
        if (mask != 0) return i + static_cast<std::size_t>(std::countr_zero(mask));
        i += 16;
    }
#endif
    while (i < s.size() && is_part_char(s[i])) ++i;
    return i;
}

// Length of the run of Nd digits starting at `from`.  ASCII bytes are tested as they
// are; only the rare other ones are decoded.
std::size_t digit_run(std::string_view s, std::size_t from) noexcept {
    std::size_t i = from;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            if (b < '0' || b > '9') break;
            ++i;
            continue;
        }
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

constexpr bool is_address_char(char c) noexcept {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' ||
           c == '.';
}

// Reads an IPv6 address the way inet_pton does; the characters are checked first so
// that a NUL byte cannot end the copy early.
bool parse_ipv6(std::string_view text, in6_addr& out) noexcept {
    char buf[INET6_ADDRSTRLEN];
    if (text.empty() || text.size() >= sizeof buf) return false;
    for (char c : text)
        if (!is_address_char(c)) return false;
    std::memcpy(buf, text.data(), text.size());
    buf[text.size()] = '\0';
    return inet_pton(AF_INET6, buf, &out) == 1;
}

bool is_ipv6(std::string_view text) noexcept {
    in6_addr addr;
    return parse_ipv6(text, addr);
}

// The address form of the text after the partition: `A(?:%(\d+))?(?:\.(?:(\d+)|(S)))?`
// where A is an IPv6 address, S a run without "." and "%".  A whole text that is an
// address has no port; otherwise A has no "%" and S no ".", so the route domain
// starts at the first "%" and the port at the last ".".
bool match_address_form(std::string_view rest, PathParts& parts) noexcept {
    // Every IPv6 address has a ":" within its first five characters (looked for in
    // place: a call to memchr costs more than these few bytes).
    if (rest.empty() || !is_address_char(rest.front())) return false;
    bool colon = false;
    for (std::size_t i = 0; i < rest.size() && i < 5; ++i) colon = colon || rest[i] == ':';
    if (!colon) return false;
    std::string_view address = rest;
    std::optional<std::string_view> rd;
    std::string_view port;
    if (std::size_t percent = rest.find('%'); percent != std::string_view::npos) {
        address = rest.substr(0, percent);
        std::size_t digits = digit_run(rest, percent + 1);
        if (digits == 0) return false;
        rd = rest.substr(percent + 1, digits);
        port = rest.substr(percent + 1 + digits);
        if (!port.empty()) {
            if (port.front() != '.' || port.size() == 1) return false;
            port.remove_prefix(1);
        }
    } else if (!is_ipv6(rest)) {
        std::size_t dot = rest.rfind('.');
        if (dot == std::string_view::npos || dot + 1 == rest.size()) return false;
        address = rest.substr(0, dot);
        port = rest.substr(dot + 1);
    }
    if (port.find_first_of(".%") != std::string_view::npos || !is_ipv6(address)) return false;
    parts.name = address;
    parts.ipv6 = true;
    parts.rd = rd;
    if (port.empty()) return true;
    if (digit_run(port, 0) == port.size())
        parts.port = port;
    else
        parts.svc = port;
    return true;
}

}  // namespace

std::optional<PathParts> match_path(std::string_view s) noexcept {
    if (s.empty() || text::has_white_space(s)) return std::nullopt;
    PathParts parts;
    // The partition is the first run when a "/" ends it (its lazy group cannot pass
    // a "/", so there is no other candidate).
    std::size_t start = s.front() == '/' ? 1 : 0;
    std::size_t run_end = part_run(s, start);
    bool partition_run = run_end > start && run_end < s.size() && s[run_end] == '/';
    // IPv6 addresses hold ":", which the pattern's name cannot: their form is tried
    // first, after the partition and the name's optional "/".
    std::size_t rest_from = partition_run ? run_end + 1 : 0;
    if (rest_from < s.size() && s[rest_from] == '/') ++rest_from;
    if (match_address_form(s.substr(rest_from), parts)) {
        if (partition_run) parts.partition = s.substr(start, run_end - start);
        return parts;
    }
    if (partition_run) {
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

std::optional<std::string> address_of(const PathParts& parts) {
    if (!parts.ipv6) return is_ipv4_address(parts.name) ? std::optional<std::string>(parts.name) : std::nullopt;
    in6_addr addr;
    char buf[INET6_ADDRSTRLEN];
    if (!parse_ipv6(parts.name, addr) || !inet_ntop(AF_INET6, &addr, buf, sizeof buf)) return std::nullopt;
    return std::string(buf);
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

std::string full_path_in(std::string_view partition, std::string_view text) {
    std::string_view rest = text;
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    // Strip every leading "partition/" (Common/Common/vs1 -> vs1).
    while (rest.size() > partition.size() && rest.starts_with(partition) && rest[partition.size()] == '/')
        rest.remove_prefix(partition.size() + 1);
    std::string out;
    out.reserve(partition.size() + rest.size() + 2);
    out += '/';
    out += partition;
    out += '/';
    out += rest;
    return out;
}

std::optional<std::string> path_full_path(std::string_view text,
                                          std::optional<std::string_view> fallback) {
    auto partition = path_partition(text, fallback);
    if (!partition) return std::nullopt;
    return full_path_in(*partition, text);
}

LtmPath LtmPath::from_text(std::string_view text) { return LtmPath{text::Text(text::trim(text))}; }

}  // namespace lbconf::records
