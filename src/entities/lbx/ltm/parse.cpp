#include "entities/lbx/ltm/parse.hpp"

#include "text/unicode.hpp"

namespace lbconf::grammar {

std::string_view code_name(ErrorCode code) noexcept {
    switch (code) {
        case ErrorCode::Tag: return "Tag";
        case ErrorCode::IsNot: return "IsNot";
        case ErrorCode::IsA: return "IsA";
        case ErrorCode::MultiSpace: return "MultiSpace";
        case ErrorCode::Many0: return "Many0";
        case ErrorCode::Many1: return "Many1";
        case ErrorCode::SeparatedList: return "SeparatedList";
        case ErrorCode::Digit: return "Digit";
    }
    return "Tag";
}

std::string failure_text(Status status, const ParseError& error, std::size_t needed,
                         std::string_view invalid_value, std::string_view invalid_reason) {
    std::string out;
    switch (status) {
        case Status::Ok:
            break;
        case Status::Error:
        case Status::Failure:
            out.reserve(error.input.size() + 64);
            out += status == Status::Error ? "Parsing Error: " : "Parsing Failure: ";
            out += "Error { input: \"";
            text::escape_debug(out, error.input);
            out += "\", code: ";
            out += code_name(error.code);
            out += " }";
            break;
        case Status::Incomplete:
            if (needed == 0) {
                out = "Parsing requires more data";
            } else {
                out = "Parsing requires ";
                out += std::to_string(needed);
                out += " bytes/chars";
            }
            break;
        case Status::Invalid:
            out = "invalid default-route-domain value ";
            out += text::quoted_debug(invalid_value);
            out += ": ";
            out += invalid_reason;
            break;
    }
    return out;
}

std::optional<std::uint16_t> u16_text(std::string_view value) noexcept {
    if (!value.empty() && value.front() == '+') value.remove_prefix(1);
    const int n = text::ascii_u16(value);
    if (n < 0) return std::nullopt;
    return static_cast<std::uint16_t>(n);
}

std::string_view u16_failure_reason(std::string_view value) noexcept {
    if (value.empty()) return "cannot parse integer from empty string";
    if (value.front() == '+') value.remove_prefix(1);
    if (value.empty()) return "invalid digit found in string";
    for (char c : value)
        if (c < '0' || c > '9') return "invalid digit found in string";
    return "number too large to fit in target type";
}

namespace detail {

std::string_view trim_value(std::string_view s) noexcept {
    // ASCII bytes other than space and the controls 0x09-0x0D are never White_Space.
    auto plain = [](char c) { return c > ' ' && static_cast<unsigned char>(c) < 0x80; };
    if (!s.empty() && plain(s.front()) && plain(s.back())) return s;
    return text::trim(s);
}

namespace {

// Walks the text after an opening brace and hands every '{' and '}' outside
// double-quoted text to on_brace, which returns true to stop there.  A quoted text
// runs to the next double quote not escaped by a backslash.  Returns the stopping
// brace, or nullptr at the end of the text.  Iterative, so nesting depth is no limit.
template <class OnBrace>
Pos walk_braces(Pos p, Pos e, OnBrace&& on_brace) {
    for (;;) {
        p = find_any<'{', '}', '"'>(p, e);
        if (p == e) return nullptr;
        if (*p == '"') {
            ++p;
            for (;;) {
                p = find_any<'"', '\\'>(p, e);
                if (p == e) return nullptr;
                if (*p++ == '"') break;
                if (p == e) return nullptr;
                ++p;
            }
            continue;
        }
        if (on_brace(p)) return p;
        ++p;
    }
}

// One list item: a double-quoted text without line ends (quotes dropped), otherwise
// a run of bytes up to whitespace or a byte of the closing literal.
Res list_item(Pos p, Pos e, std::string_view close, std::string_view* value) {
    if (p < e && *p == '"') {
        const Pos q = find_any<'"', '\r', '\n'>(p + 1, e);
        if (q != p + 1 && q < e && *q == '"') {
            *value = slice(p + 1, q);
            return ok_at(q + 1);
        }
    }
    Pos q = p;
    if (close == "}") {
        q = find_any<' ', '\t', '\r', '\n', '}'>(p, e);
    } else {
        while (q < e && !in_class(*q, kWs) && close.find(*q) == std::string_view::npos) ++q;
    }
    if (q == p) return error_at(p, ErrorCode::IsNot);
    *value = slice(p, q);
    return ok_at(q);
}

// The items of a list from its first item, separated by whitespace: where they end,
// or the error that fails the list.  With Mark (run again once the list has failed)
// every item start is remembered as one from which the list fails: what follows an
// item start depends on nothing before it.
template <bool Mark>
Res list_items(Memo& memo, Pos at, Pos e, std::string_view close, std::vector<std::string_view>* items) {
    Pos end = at;  // where the list ends if the item at `at` fails
    for (;;) {
        if (memo.list_fails(at)) return error_at(at, ErrorCode::Tag);
        if constexpr (Mark) memo.mark_list_fails(at);
        std::string_view value;
        const Res r = list_item(at, e, close, &value);
        if (!r.ok()) return ok_at(end);
        if (items) append(*items, value);
        const Pos next = ws0(r.at, e);
        if (next == r.at) return error_at(r.at, ErrorCode::SeparatedList);
        end = r.at;
        at = next;
    }
}

}  // namespace

void PositionSet::insert(std::size_t i) {
    if (pages_.empty()) pages_.resize((size_ >> kPageShift) + 1);
    auto& page = pages_[i >> kPageShift];
    if (!page) page = std::make_unique<std::uint64_t[]>((kPageMask + 1) / 64);
    page[(i & kPageMask) >> 6] |= std::uint64_t{1} << (i & 63);
}

Pos Memo::match_block(Pos brace) {
    if (unclosed_known_ && unclosed_.contains(index(brace))) return nullptr;
    std::size_t depth = 1;
    const Pos close = walk_braces(brace + 1, end_, [&depth](Pos b) {
        if (*b == '{') {
            ++depth;
            return false;
        }
        return --depth == 0;
    });
    if (close) return close + 1;
    if (!unclosed_known_) find_unclosed();
    return nullptr;
}

// A block that never closes was walked to the end of the text, and the scan may try
// the blocks nested in it, and the lines after it, one by one; each such walk would
// again run to the end.  One backward pass settles every '{' of the text at once.
// What a walk does from a position on depends only on that position and on its
// state there: outside quotes, inside, or inside just after a backslash.  For each
// state the pass carries how far below its starting depth a walk from the current
// position would ever get; the block of a '{' closes exactly when a walk starting
// outside quotes right after it gets one level below its start.
void Memo::find_unclosed() {
    unclosed_known_ = true;
    std::size_t out = 0, in = 0, esc = 0;  // for walks starting just after `x`
    for (Pos x = end_;;) {
        const Pos special = find_last_any<'{', '}', '"', '\\'>(begin_, x);
        if (!special) break;
        if (special + 1 != x) esc = in;  // an ordinary byte ends an escape
        x = special;
        switch (*x) {
            case '{':
                if (out == 0) unclosed_.insert(index(x));
                out = out == 0 ? 0 : out - 1;
                esc = in;
                break;
            case '}':
                ++out;
                esc = in;
                break;
            case '"':
                std::swap(out, in);  // a quote opens from outside and closes from inside
                esc = out;
                break;
            default: {  // backslash: escapes the next byte inside quotes only
                const std::size_t after_in = in;
                in = esc;
                esc = after_in;
                break;
            }
        }
    }
}

Res line_block(Memo& memo, Pos p, Pos e, std::string_view* name) {
    std::string_view name_text;
    const Res r = word(ws0(p, e), e, &name_text);
    if (!r.ok()) return r;
    const Pos brace = ws0(r.at, e);
    if (brace == e || *brace != '{') return error_at(brace, ErrorCode::Tag);
    const Pos after = memo.match_block(brace);
    if (!after) return error_at(e, ErrorCode::Tag);  // the closing brace never came
    if (name) *name = name_text;
    return ok_at(after);
}

Res word_list(Memo& memo, Pos p, Pos e, std::vector<std::string_view>* items, std::string_view open,
              std::string_view close) {
    Res r = keyword(ws0(p, e), e, open);
    if (!r.ok()) return r;
    const Pos first = ws0(r.at, e);
    r = list_items<false>(memo, first, e, close, items);
    if (r.ok()) {
        r = keyword(ws0(r.at, e), e, close);
        if (r.ok()) return ok_at(ws0(r.at, e));
    }
    list_items<true>(memo, first, e, close, nullptr);
    return r;
}

}  // namespace detail

// ---- the primitives on their own ----------------------------------------------------

namespace {

struct Span {
    detail::Pos begin, end;
    explicit Span(std::string_view s) noexcept : begin(s.data()), end(s.data() + s.size()) {}
};

}  // namespace

Outcome<std::string_view> ws0(std::string_view input) {
    const Span s(input);
    const detail::Pos q = detail::ws0(s.begin, s.end);
    return detail::outcome_of(detail::ok_at(q), s.end, detail::slice(s.begin, q));
}

Outcome<std::string_view> ws1(std::string_view input) {
    const Span s(input);
    const detail::Res r = detail::ws1(s.begin, s.end);
    return detail::outcome_of(r, s.end, r.ok() ? detail::slice(s.begin, r.at) : std::string_view());
}

Outcome<std::string_view> hspace1(std::string_view input) {
    const Span s(input);
    const detail::Res r = detail::hspace1(s.begin, s.end);
    return detail::outcome_of(r, s.end, r.ok() ? detail::slice(s.begin, r.at) : std::string_view());
}

Outcome<std::string_view> token(std::string_view input, std::string_view stop_chars) {
    const Span s(input);
    detail::Pos q = s.begin;
    while (q < s.end && stop_chars.find(*q) == std::string_view::npos) ++q;
    const detail::Res r = q == s.begin ? detail::error_at(q, ErrorCode::IsNot) : detail::ok_at(q);
    return detail::outcome_of(r, s.end, detail::slice(s.begin, q));
}

Outcome<std::string_view> keyword(std::string_view input, std::string_view literal) {
    const Span s(input);
    const detail::Res r = detail::keyword(s.begin, s.end, literal);
    return detail::outcome_of(r, s.end, r.ok() ? literal : std::string_view());
}

Outcome<std::string_view> keyword_or_more(std::string_view input, std::string_view literal) {
    const Span s(input);
    const detail::Res r = detail::keyword_or_more(s.begin, s.end, literal);
    return detail::outcome_of(r, s.end, r.ok() ? literal : std::string_view());
}

Outcome<std::monostate> closing_brace(std::string_view input) {
    const Span s(input);
    return detail::outcome_of<std::monostate>(detail::closing_brace(s.begin, s.end), s.end);
}

Outcome<std::string_view> key_line(std::string_view input, std::string_view key) {
    const Span s(input);
    std::string_view value;
    const detail::Res r = detail::key_line(s.begin, s.end, key, &value);
    return detail::outcome_of(r, s.end, value);
}

Outcome<std::vector<std::string_view>> word_list(std::string_view input, std::string_view open,
                                                 std::string_view close) {
    const Span s(input);
    detail::Memo memo(s.begin, s.end);
    std::vector<std::string_view> items;
    items.reserve(4);
    const detail::Res r = detail::word_list(memo, s.begin, s.end, &items, open, close);
    return detail::outcome_of(r, s.end, r.ok() ? std::move(items) : std::vector<std::string_view>());
}

Outcome<std::vector<std::pair<std::string_view, std::string_view>>> pair_block(std::string_view input,
                                                                               std::string_view key) {
    const Span s(input);
    std::vector<std::pair<std::string_view, std::string_view>> pairs;
    pairs.reserve(4);
    const detail::Res r = detail::pair_block(
        s.begin, s.end, key, [&pairs](std::string_view k, std::string_view v) { pairs.emplace_back(k, v); });
    if (!r.ok()) pairs.clear();
    return detail::outcome_of(r, s.end, std::move(pairs));
}

Outcome<std::string_view> line_block(std::string_view input) {
    const Span s(input);
    detail::Memo memo(s.begin, s.end);
    std::string_view name;
    const detail::Res r = detail::line_block(memo, s.begin, s.end, &name);
    return detail::outcome_of(r, s.end, name);
}

Outcome<std::string_view> plain_line(std::string_view input) {
    const Span s(input);
    const detail::Res r = detail::plain_line(s.begin, s.end);
    std::string_view text;
    if (r.ok()) {
        const detail::Pos from = detail::ws0(s.begin, s.end);
        text = detail::slice(from, detail::find_any<'{', '}', '\r', '\n'>(from, s.end));
    }
    return detail::outcome_of(r, s.end, text);
}

Outcome<std::string_view> rest_of_line(std::string_view input) {
    const Span s(input);
    const detail::Res r = detail::rest_of_line(s.begin, s.end);
    return detail::outcome_of(r, s.end, r.ok() ? detail::slice(detail::ws0(s.begin, s.end), r.at)
                                               : std::string_view());
}

}  // namespace lbconf::grammar
