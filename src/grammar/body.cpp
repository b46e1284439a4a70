#include "grammar/body.hpp"

namespace lbconf::grammar::detail {

namespace {

// One token of a one-line body: a brace group that closes on the line, or a run up to
// whitespace or '}' in which quoted texts (with their blanks and braces) and escaped
// bytes are ordinary.
Cursor value_token(SkipMemo& memo, Cursor p, Cursor e) {
    if (p < e && *p == '{') {
        const Cursor close = memo.match_block(p, BraceRule::OnOneLine);
        return close ? close : p;
    }
    for (;;) {
        p = find_any<' ', '\t', '\r', '\n', '}', '"', '\\'>(p, e);
        if (p == e) return p;
        if (*p == '"') {
            const Cursor q = partner_quote(p + 1, e);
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

Cursor one_line_value(SkipMemo& memo, Cursor p, Cursor e) {
    Cursor end = value_token(memo, p, e);
    if (end == p) return p;
    // The next token after blanks: [*from, *to).
    const auto next = [&](Cursor at, Cursor* from) {
        *from = skip_class(at, e, kHs);
        return value_token(memo, *from, e);
    };
    Cursor a, b, c;
    if (slice(p, end) == "min") {  // min N of { monitors }
        const Cursor n_end = next(end, &a);
        const Cursor of_end = next(n_end, &b);
        const Cursor group_end = next(of_end, &c);
        if (n_end > a && slice(b, of_end) == "of" && group_end > c && *c == '{') end = group_end;
    }
    for (;;) {  // monitors joined by `and`
        const Cursor and_end = next(end, &a);
        if (slice(a, and_end) != "and") break;
        const Cursor monitor_end = next(and_end, &b);
        if (monitor_end == b) break;
        end = monitor_end;
    }
    return end;
}

Step value_after_key(const Body& b, Cursor at, std::string_view* value) {
    const Cursor e = b.e;
    if (b.layout == Layout::Lines) {
        std::string_view text;
        const Step r = line_value(at, e, &text);
        if (!r.ok()) return r;
        const Cursor from = text.data();
        if (*from == '"' && !partner_quote(from + 1, e)) {
            // A quoted text that does not close on its line runs on to the line that
            // closes it, line breaks included.
            if (const Cursor last = b.memo.text_end(r.at)) {
                const Cursor to = find_any<'\r', '\n'>(last + 1, e);
                if (value) *value = slice(from, skip_back_class(from, to, kHs));
                return ok_at(to);
            }
        }
        if (value) *value = text;
        return r;
    }
    Step r = hspace1(at, e);
    if (!r.ok()) return r;
    const Cursor to = one_line_value(b.memo, r.at, e);
    if (to == r.at) return error_at(to, ErrorCode::IsNot);
    if (value) *value = slice(r.at, to);
    return ok_at(to);
}

Step drop_line(const Body& b, Cursor p) {
    const Cursor e = b.e;
    if (b.layout == Layout::Lines) return plain_line(p, e);
    const Cursor t = ws0(p, e);
    if (t == e || *t == '{' || *t == '}') return error_at(t, ErrorCode::IsNot);
    const Cursor key_end = value_token(b.memo, t, e);
    if (!is_flag(slice(t, key_end))) {
        const Cursor from = skip_class(key_end, e, kHs);
        const Cursor to = one_line_value(b.memo, from, e);
        if (to > from) return ok_at(ws0(to, e));
    }
    return ok_at(ws0(key_end, e));
}

}  // namespace lbconf::grammar::detail
