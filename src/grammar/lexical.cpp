#include "grammar/lexical.hpp"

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

namespace {

inline bool is_line_end(char c) noexcept { return c == '\r' || c == '\n'; }

// The byte after a backslash at `p` is ordinary, unless it ends the line.
inline Pos after_escape(Pos p, Pos e) noexcept { return p + 1 < e && !is_line_end(p[1]) ? p + 2 : p + 1; }

inline bool ends_word(Pos p, Pos e) noexcept { return p + 1 == e || in_class(p[1], kWs); }

// A walk that reads this far without closing its block has the whole text settled at
// once (find_unclosed); shorter failed walks are cheap enough to repeat.
constexpr std::ptrdiff_t kSettleAfter = 4096;

// Counts braces from just after an opening brace at depth 1 under `Rule`.  Returns
// the position after the closing brace, or nullptr with *stop where it gave up.
template <BraceRule Rule>
Pos walk_block(Memo& memo, Pos p, Pos e, Pos* stop) {
    std::size_t depth = 1;
    for (;;) {
        if constexpr (Rule == BraceRule::OnOneLine)
            p = find_any<'{', '}', '"', '\\', '\r', '\n'>(p, e);
        else
            p = find_any<'{', '}', '"', '\\'>(p, e);
        if (p == e) break;
        switch (*p) {
            case '{':
                ++depth;
                ++p;
                continue;
            case '}':
                if (--depth == 0) return p + 1;
                ++p;
                continue;
            case '\\':
                p = after_escape(p, e);
                continue;
            case '"':
                if (const Pos q = partner_quote(p + 1, e)) {
                    p = q + 1;
                    continue;
                }
                if constexpr (Rule == BraceRule::TextsSpanLines) {
                    if (starts_word(memo.begin(), p)) {
                        const Pos q = memo.text_end(find_any<'\r', '\n'>(p, e));
                        if (!q) {
                            p = e;
                            break;
                        }
                        p = q + 1;
                        continue;
                    }
                }
                ++p;
                continue;
            default:  // a line end: the block does not close on its line
                break;
        }
        break;
    }
    *stop = p;
    return nullptr;
}

}  // namespace

Pos partner_quote(Pos p, Pos e) noexcept {
    for (;;) {
        p = find_any<'"', '\\', '\r', '\n'>(p, e);
        if (p == e || is_line_end(*p)) return nullptr;
        if (*p == '"') return p;
        p = after_escape(p, e);
    }
}

Pos Memo::match_block(Pos brace, BraceRule rule) {
    const auto r = static_cast<std::size_t>(rule);
    if (unclosed_known_[r] && unclosed_[r].contains(index(brace))) return nullptr;
    Pos stop = nullptr, close = nullptr;
    switch (rule) {
        case BraceRule::TextsSpanLines:
            close = walk_block<BraceRule::TextsSpanLines>(*this, brace + 1, end_, &stop);
            break;
        case BraceRule::QuotesOnLine:
            close = walk_block<BraceRule::QuotesOnLine>(*this, brace + 1, end_, &stop);
            break;
        case BraceRule::OnOneLine:
            close = walk_block<BraceRule::OnOneLine>(*this, brace + 1, end_, &stop);
            break;
    }
    if (!close && !unclosed_known_[r] && stop - brace > kSettleAfter) find_unclosed(rule);
    return close;
}

Pos Memo::text_end(Pos from) {
    if (text_from_ && from >= text_from_ && from < text_to_) return text_to_ == end_ ? nullptr : text_to_;
    Pos found = end_;
    for (Pos line = from; line < end_;) {
        // The quotes of the next line that no backslash escapes: an odd count leaves
        // the last one without a partner; when it ends a word, it ends the text.
        const Pos begin = line + 1, stop = find_any<'\r', '\n'>(begin, end_);
        std::size_t count = 0;
        Pos last = nullptr;
        for (Pos q = begin;;) {
            q = find_any<'"', '\\'>(q, stop);
            if (q == stop) break;
            if (*q == '\\') {
                q = after_escape(q, stop);
                continue;
            }
            ++count;
            last = q++;
        }
        if (count % 2 == 1 && ends_word(last, end_)) {
            found = last;
            break;
        }
        line = stop;
    }
    text_from_ = from;
    text_to_ = found;
    return found == end_ ? nullptr : found;
}

// A walk that never closes its block was walked to the end of the text (or of its
// line), and the grammars may try the blocks nested in it, and the lines after it,
// one by one; each such walk would again run as far.  One backward pass settles
// every '{' of the text at once.  What a walk does from a position on depends only on
// that position and on its state there: outside quotes, inside a quoted text that
// closes on its line, or inside a text that spans lines (which matters only at line
// starts).  For each state the pass carries how far below its starting depth a walk
// from the current position would ever get; the block of a '{' closes exactly when a
// walk starting outside quotes right after it gets one level below its start.
// Whether a byte is escaped depends only on the backslashes right before it.
void Memo::find_unclosed(BraceRule rule) {
    const auto r = static_cast<std::size_t>(rule);
    unclosed_known_[r] = true;
    PositionSet& unclosed = unclosed_[r];
    const bool texts = rule == BraceRule::TextsSpanLines;
    const bool one_line = rule == BraceRule::OnOneLine;

    std::size_t out = 0, in = 0;  // walks starting just after `x`
    std::size_t text = 0;         // a walk inside a spanning text, from the next line start
    // The current line's quotes seen so far (from its end), and what the last one says.
    std::size_t quotes = 0, out_after_last = 0;
    bool last_ends_word = false;
    const auto line_start = [&] {
        if (texts && quotes % 2 == 1 && last_ends_word) text = out_after_last;
        quotes = 0;
        if (one_line) out = 0;
        in = out;
    };
    for (Pos x = end_;;) {
        const Pos special = find_last_any<'{', '}', '"', '\r', '\n'>(begin_, x);
        if (!special) {
            line_start();
            break;
        }
        x = special;
        if (is_line_end(*x)) {
            line_start();
            continue;
        }
        std::size_t backslashes = 0;
        for (Pos b = x; b > begin_ && b[-1] == '\\'; --b) ++backslashes;
        const bool escaped = backslashes % 2 == 1;
        switch (*x) {
            case '{':
                if (out == 0) unclosed.insert(index(x));
                if (!escaped) out = out == 0 ? 0 : out - 1;
                break;
            case '}':
                if (!escaped) ++out;
                break;
            default: {  // a double quote
                if (escaped) break;
                const std::size_t out_after = out, in_after = in;
                if (quotes++ == 0) {
                    // The line's last quote has no partner after it: it opens a
                    // spanning text or is an ordinary byte.
                    out_after_last = out_after;
                    last_ends_word = ends_word(x, end_);
                    out = texts && starts_word(begin_, x) ? text : out_after;
                } else {
                    out = in_after;  // it opens a quoted text that the next quote closes
                }
                in = out_after;  // inside a quoted text, it closes it
                break;
            }
        }
    }
}

Res line_block(Memo& memo, Pos p, Pos e, std::string_view* name, bool on_one_line) {
    std::string_view name_text;
    const Res r = word(ws0(p, e), e, &name_text);
    if (!r.ok()) return r;
    const Pos brace = ws0(r.at, e);
    if (brace == e || *brace != '{') return error_at(brace, ErrorCode::Tag);
    const Pos after = on_one_line ? memo.match_block(brace, BraceRule::OnOneLine) : memo.match_block(brace);
    if (!after) return error_at(e, ErrorCode::Tag);  // the closing brace never came
    if (name) *name = name_text;
    return ok_at(after);
}

namespace {

// One token of a one-line body: a brace group that closes on the line, or a run up to
// whitespace or '}' in which quoted texts (with their blanks and braces) and escaped
// bytes are ordinary.
Pos value_token(Memo& memo, Pos p, Pos e) {
    if (p < e && *p == '{') {
        const Pos close = memo.match_block(p, BraceRule::OnOneLine);
        return close ? close : p;
    }
    for (;;) {
        p = find_any<' ', '\t', '\r', '\n', '}', '"', '\\'>(p, e);
        if (p == e) return p;
        if (*p == '"') {
            const Pos q = partner_quote(p + 1, e);
            p = q ? q + 1 : p + 1;
        } else if (*p == '\\') {
            p = after_escape(p, e);
        } else {
            return p;
        }
    }
}

// Words that devices print alone, without a value.
bool is_flag(std::string_view word) noexcept {
    for (std::string_view flag : {"enabled", "disabled", "vlans-enabled", "vlans-disabled", "ip-forward",
                                  "l2-forward", "internal", "reject", "stateless", "dhcp-relay"})
        if (word == flag) return true;
    return false;
}

}  // namespace

Pos one_line_value(Memo& memo, Pos p, Pos e) {
    Pos end = value_token(memo, p, e);
    if (end == p) return p;
    // The next token after blanks: [*from, *to).
    const auto next = [&](Pos at, Pos* from) {
        *from = skip_class(at, e, kHs);
        return value_token(memo, *from, e);
    };
    Pos a, b, c;
    if (slice(p, end) == "min") {  // min N of { monitors }
        const Pos n_end = next(end, &a);
        const Pos of_end = next(n_end, &b);
        const Pos group_end = next(of_end, &c);
        if (n_end > a && slice(b, of_end) == "of" && group_end > c && *c == '{') end = group_end;
    }
    for (;;) {  // monitors joined by `and`
        const Pos and_end = next(end, &a);
        if (slice(a, and_end) != "and") break;
        const Pos monitor_end = next(and_end, &b);
        if (monitor_end == b) break;
        end = monitor_end;
    }
    return end;
}

Res value_line(const Body& b, Pos p, std::string_view key, std::string_view* value) {
    const Pos e = b.e;
    if (b.layout == Layout::Lines) {
        std::string_view text;
        const Res r = key_line(p, e, key, &text);
        if (!r.ok()) return r;
        const Pos from = text.data();
        if (*from == '"' && !partner_quote(from + 1, e)) {
            // A quoted text that does not close on its line runs on to the line that
            // closes it, line breaks included.
            if (const Pos last = b.memo.text_end(r.at)) {
                const Pos to = find_any<'\r', '\n'>(last + 1, e);
                if (value) *value = slice(from, skip_back_class(from, to, kHs));
                return ok_at(to);
            }
        }
        if (value) *value = text;
        return r;
    }
    Res r = keyword(ws0(p, e), e, key);
    if (!r.ok()) return r;
    if (!(r = hspace1(r.at, e)).ok()) return r;
    const Pos to = one_line_value(b.memo, r.at, e);
    if (to == r.at) return error_at(to, ErrorCode::IsNot);
    if (value) *value = slice(r.at, to);
    return ok_at(to);
}

Res drop_line(const Body& b, Pos p) {
    const Pos e = b.e;
    if (b.layout == Layout::Lines) return plain_line(p, e);
    const Pos t = ws0(p, e);
    if (t == e || *t == '{' || *t == '}') return error_at(t, ErrorCode::IsNot);
    const Pos key_end = value_token(b.memo, t, e);
    if (!is_flag(slice(t, key_end))) {
        const Pos from = skip_class(key_end, e, kHs);
        const Pos to = one_line_value(b.memo, from, e);
        if (to > from) return ok_at(ws0(to, e));
    }
    return ok_at(ws0(key_end, e));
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
