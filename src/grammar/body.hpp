// The body of a block: its layout (over several lines, or on one line with its closing
// brace) and the attribute readers that depend on it.
#pragma once

#include <cstdint>
#include <string_view>

#include "grammar/skipping.hpp"

namespace lbconf::grammar {
namespace detail {

// How a block's body is laid out.  Devices print a block over several lines, one
// attribute per line whose value runs to the line end, or whole on one line with its
// closing brace: the attributes then follow each other, each value one token (a word,
// a quoted text or a brace group) or a monitor rule (`a and b`, `min 1 of { a b }`).
enum class Layout : std::uint8_t { Lines, OneLine };

// What the items of one block body share.
struct Body {
    SkipMemo& memo;
    Cursor e;
    Layout layout;
};

// The body after the opening brace at `brace`: on one line when its closing brace is
// on the same line.  Most braces end their line, which settles it without a walk.
inline Body body_after(SkipMemo& memo, Cursor brace, Cursor e) {
    if (brace + 1 == e || is_line_end(brace[1])) return {memo, e, Layout::Lines};
    return {memo, e, memo.match_block(brace, BraceRule::OnOneLine) ? Layout::OneLine : Layout::Lines};
}

// One value of a one-line body: the end of the token or rule that starts at `p`, or
// `p` when none does.
Cursor one_line_value(SkipMemo& memo, Cursor p, Cursor e);

// `key`, blanks and the value: on a line of its own the rest of the line (a quoted
// text that opens and does not close on the line runs on to the line that closes
// it); on one line one value.  Trailing blanks are never part of the value.
// The items try several keys at the same place, most of which do not match: the key
// is compared here, where the literal is known, and only a match goes on to the rest
// of the line.
Step value_after_key(const Body& b, Cursor at, std::string_view* value);
inline Step value_line(const Body& b, Cursor p, std::string_view key, std::string_view* value) {
    const Step r = keyword(ws0(p, b.e), b.e, key);
    if (!r.ok()) return r;
    return value_after_key(b, r.at, value);
}

// An attribute the grammar does not know, dropped: on a line of its own the text up
// to the line end or a brace; on one line its key and, unless the key is a flag, its
// value.
Step drop_line(const Body& b, Cursor p);

// A nested block the grammar does not know, dropped; in a one-line body it must close
// on the line.
inline Step skip_block(const Body& b, Cursor p) {
    return line_block(b.memo, p, b.e, nullptr, b.layout == Layout::OneLine);
}

// What a tolerant body does with content it does not know: a nested block is
// stepped over whole, anything else dropped as an attribute.
inline Step drop_unknown(const Body& b, Cursor p) {
    const Step r = skip_block(b, p);
    return r.ok() ? r : drop_line(b, p);
}

}  // namespace detail
}  // namespace lbconf::grammar
