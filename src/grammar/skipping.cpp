#include "grammar/skipping.hpp"

namespace lbconf::grammar::detail {

namespace {

// One list item: a double-quoted text without line ends (quotes dropped), otherwise
// a run of bytes up to whitespace or a byte of the closing literal.
Step list_item(Cursor p, Cursor e, std::string_view close, std::string_view* value) {
    if (p < e && *p == '"') {
        const Cursor q = find_any<'"', '\r', '\n'>(p + 1, e);
        if (q != p + 1 && q < e && *q == '"') {
            *value = slice(p + 1, q);
            return ok_at(q + 1);
        }
    }
    Cursor q = p;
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
Step list_items(SkipMemo& memo, Cursor at, Cursor e, std::string_view close, Items<std::string_view>* items) {
    Cursor end = at;  // where the list ends if the item at `at` fails
    for (;;) {
        if (memo.list_fails(at)) return error_at(at, ErrorCode::Tag);
        if constexpr (Mark) memo.mark_list_fails(at);
        std::string_view value;
        const Step r = list_item(at, e, close, &value);
        if (!r.ok()) return ok_at(end);
        if (items) append(*items, value);
        const Cursor next = ws0(r.at, e);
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

inline bool ends_word(Cursor p, Cursor e) noexcept { return p + 1 == e || in_class(p[1], kWs); }

// A walk that reads this far without closing its block has the whole text settled at
// once (find_unclosed); shorter failed walks are cheap enough to repeat.
constexpr std::ptrdiff_t kSettleAfter = 4096;

// Counts braces from just after an opening brace at depth 1 under `Rule`.  Returns
// the position after the closing brace, or nullptr with *stop where it gave up.
template <BraceRule Rule>
Cursor walk_block(SkipMemo& memo, Cursor p, Cursor e, Cursor* stop) {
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
                if (const Cursor q = partner_quote(p + 1, e)) {
                    p = q + 1;
                    continue;
                }
                if constexpr (Rule == BraceRule::TextsSpanLines) {
                    if (starts_word(memo.begin(), p)) {
                        const Cursor q = memo.text_end(find_any<'\r', '\n'>(p, e));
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

Cursor partner_quote(Cursor p, Cursor e) noexcept {
    for (;;) {
        p = find_any<'"', '\\', '\r', '\n'>(p, e);
        if (p == e || is_line_end(*p)) return nullptr;
        if (*p == '"') return p;
        p = after_escape(p, e);
    }
}

Cursor SkipMemo::match_block(Cursor brace, BraceRule rule) {
    const auto r = static_cast<std::size_t>(rule);
    if (unclosed_known_[r] && unclosed_[r].contains(index(brace))) return nullptr;
    Cursor stop = nullptr, close = nullptr;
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

Cursor SkipMemo::text_end(Cursor from) {
    if (text_from_ && from >= text_from_ && from < text_to_) return text_to_ == end_ ? nullptr : text_to_;
    Cursor found = end_;
    for (Cursor line = from; line < end_;) {
        // The quotes of the next line that no backslash escapes: an odd count leaves
        // the last one without a partner; when it ends a word, it ends the text.
        const Cursor begin = line + 1, stop = find_any<'\r', '\n'>(begin, end_);
        std::size_t count = 0;
        Cursor last = nullptr;
        for (Cursor q = begin;;) {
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
void SkipMemo::find_unclosed(BraceRule rule) {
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
    for (Cursor x = end_;;) {
        const Cursor special = find_last_any<'{', '}', '"', '\r', '\n'>(begin_, x);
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
        for (Cursor b = x; b > begin_ && b[-1] == '\\'; --b) ++backslashes;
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

Step line_block(SkipMemo& memo, Cursor p, Cursor e, std::string_view* name, bool on_one_line) {
    std::string_view name_text;
    const Step r = word(ws0(p, e), e, &name_text);
    if (!r.ok()) return r;
    const Cursor brace = ws0(r.at, e);
    if (brace == e || *brace != '{') return error_at(brace, ErrorCode::Tag);
    const Cursor after = on_one_line ? memo.match_block(brace, BraceRule::OnOneLine) : memo.match_block(brace);
    if (!after) return error_at(e, ErrorCode::Tag);  // the closing brace never came
    if (name) *name = name_text;
    return ok_at(after);
}

Step word_list(SkipMemo& memo, Cursor p, Cursor e, Items<std::string_view>* items, std::string_view open,
              std::string_view close) {
    Step r = keyword(ws0(p, e), e, open);
    if (!r.ok()) return r;
    const Cursor first = ws0(r.at, e);
    r = list_items<false>(memo, first, e, close, items);
    if (r.ok()) {
        r = keyword(ws0(r.at, e), e, close);
        if (r.ok()) return ok_at(ws0(r.at, e));
    }
    // The list failed: read it again only to mark its item starts.
    static_cast<void>(list_items<true>(memo, first, e, close, nullptr));
    return r;
}

}  // namespace lbconf::grammar::detail
