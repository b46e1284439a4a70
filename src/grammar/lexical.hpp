// The lexical primitives and combinators every block grammar is built from: character
// classes, whitespace, tokens, keywords, value lines, lists.  Each reads from a
// position in a borrowed text and ends in a `detail::Step`; values are slices of the
// text.  Nothing here throws except std::bad_alloc from a growing list.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "grammar/outcome.hpp"
#include "text/arena_list.hpp"

namespace lbconf::grammar {

// The lists of a block's parts.  While a whole configuration is scanned they lie in
// an arena that is emptied after every batch of blocks (see scan.cpp), which saves
// an allocation and a free per list; elsewhere they are ordinary heap lists.
template <class T>
using Items = text::ArenaList<T>;
namespace detail {

// ---- character classes ------------------------------------------------------------
// Whitespace for the grammars is exactly space, tab, CR and LF; every other byte
// (form feed, no-break space, bytes of malformed UTF-8) is an ordinary character.

enum : std::uint8_t {
    kWs = 1u << 0,        // space, tab, CR, LF
    kHs = 1u << 1,        // space, tab
    kNameStop = 1u << 2,  // WS and '{': a partition name may touch its brace
    kItemStop = 1u << 3,  // WS and '}': pair keys and pair values
};

inline constexpr std::array<std::uint8_t, 256> kClass = [] {
    std::array<std::uint8_t, 256> t{};
    for (unsigned char c : {' ', '\t'}) t[c] |= kWs | kHs | kNameStop | kItemStop;
    for (unsigned char c : {'\r', '\n'}) t[c] |= kWs | kNameStop | kItemStop;
    t[static_cast<unsigned char>('{')] |= kNameStop;
    t[static_cast<unsigned char>('}')] |= kItemStop;
    return t;
}();

inline bool in_class(char c, std::uint8_t mask) noexcept {
    return (kClass[static_cast<unsigned char>(c)] & mask) != 0;
}

#if defined(__SSE2__)
// Bit i is set when byte i of the 16 bytes at p is one of Cs.
template <char... Cs>
inline unsigned match16(Cursor p) noexcept {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hit = _mm_setzero_si128();
    ((hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8(Cs)))), ...);
    return static_cast<unsigned>(_mm_movemask_epi8(hit));
}
#endif

// First position in [p, e) holding one of Cs, or e.  Used for the runs (words, line
// ends, block contents) where a byte-at-a-time loop would dominate the scan.
template <char... Cs>
inline Cursor find_any(Cursor p, Cursor e) noexcept {
#if defined(__SSE2__)
    while (e - p >= 16) {
        const unsigned mask = match16<Cs...>(p);
        if (mask != 0) return p + std::countr_zero(mask);
        p += 16;
    }
#endif
    while (p < e && ((*p != Cs) && ...)) ++p;
    return p;
}

// Last position in [b, e) holding one of Cs, or nullptr.
template <char... Cs>
inline Cursor find_last_any(Cursor b, Cursor e) noexcept {
#if defined(__SSE2__)
    while (e - b >= 16) {
        const unsigned mask = match16<Cs...>(e - 16);
        if (mask != 0) return e - 16 + (31 - std::countl_zero(mask));
        e -= 16;
    }
#endif
    while (e != b) {
        --e;
        if (((*e == Cs) || ...)) return e;
    }
    return nullptr;
}

inline Cursor skip_class(Cursor p, Cursor e, std::uint8_t mask) noexcept {
    while (p < e && in_class(*p, mask)) ++p;
    return p;
}

// The start of the run of `mask` bytes that ends at `to`.
inline Cursor skip_back_class(Cursor from, Cursor to, std::uint8_t mask) noexcept {
    while (to > from && in_class(to[-1], mask)) --to;
    return to;
}

inline Cursor until_class(Cursor p, Cursor e, std::uint8_t mask) noexcept {
    while (p < e && !in_class(*p, mask)) ++p;
    return p;
}

inline bool is_line_end(char c) noexcept { return c == '\r' || c == '\n'; }

// The byte after a backslash at `p` is ordinary, unless it ends the line.
inline Cursor after_escape(Cursor p, Cursor e) noexcept { return p + 1 < e && !is_line_end(p[1]) ? p + 2 : p + 1; }

template <class Word>
inline Word load_word(const char* p) noexcept {
    Word w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// The literals are short keywords, many of them passed on from the item grammars:
// they are compared eight (or four) bytes at a time, the last word overlapping the
// one before it, instead of byte by byte or through a call to memcmp.
inline bool starts_with(Cursor p, Cursor e, std::string_view literal) noexcept {
    const std::size_t n = literal.size();
    if (static_cast<std::size_t>(e - p) < n) return false;
    const char* l = literal.data();
    if (n >= 8) {
        for (std::size_t i = 0; i + 8 < n; i += 8)
            if (load_word<std::uint64_t>(p + i) != load_word<std::uint64_t>(l + i)) return false;
        return load_word<std::uint64_t>(p + n - 8) == load_word<std::uint64_t>(l + n - 8);
    }
    if (n >= 4)
        return load_word<std::uint32_t>(p) == load_word<std::uint32_t>(l) &&
               load_word<std::uint32_t>(p + n - 4) == load_word<std::uint32_t>(l + n - 4);
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] != l[i]) return false;
    return true;
}

// text::trim, skipping the decoding when both ends are plainly not whitespace (the
// usual case for names and addresses).
std::string_view trim_value(std::string_view s) noexcept;

// ---- primitives ---------------------------------------------------------------------

// Most calls land on text that starts with no whitespace at all, or on a line end
// and its indentation, which one 16-byte compare usually covers.
inline Cursor ws0(Cursor p, Cursor e) noexcept {
    if (p == e || !in_class(*p, kWs)) return p;
#if defined(__SSE2__)
    while (e - p >= 16) {
        const unsigned other = ~match16<' ', '\t', '\r', '\n'>(p) & 0xFFFFu;
        if (other != 0) return p + std::countr_zero(other);
        p += 16;
    }
#endif
    return skip_class(p, e, kWs);
}

inline Step ws1(Cursor p, Cursor e) noexcept {
    const Cursor q = ws0(p, e);
    return q == p ? error_at(p, ErrorCode::MultiSpace) : ok_at(q);
}

inline Step hspace1(Cursor p, Cursor e) noexcept {
    const Cursor q = skip_class(p, e, kHs);
    return q == p ? error_at(p, ErrorCode::IsA) : ok_at(q);
}

// One or more bytes outside the stop class `mask`.
inline Step token(Cursor p, Cursor e, std::uint8_t mask, std::string_view* value) noexcept {
    const Cursor q = until_class(p, e, mask);
    if (q == p) return error_at(p, ErrorCode::IsNot);
    if (value) *value = slice(p, q);
    return ok_at(q);
}

// token with the whitespace stop set: names and the first word of a line.
inline Step word(Cursor p, Cursor e, std::string_view* value) noexcept {
    const Cursor q = find_any<' ', '\t', '\r', '\n'>(p, e);
    if (q == p) return error_at(p, ErrorCode::IsNot);
    if (value) *value = slice(p, q);
    return ok_at(q);
}

inline Step keyword(Cursor p, Cursor e, std::string_view literal) noexcept {
    return starts_with(p, e, literal) ? ok_at(p + literal.size()) : error_at(p, ErrorCode::Tag);
}

// As keyword, but a text that ends inside the literal asks for the missing bytes.
inline Step keyword_or_more(Cursor p, Cursor e, std::string_view literal) noexcept {
    const auto left = static_cast<std::size_t>(e - p);
    if (left < literal.size()) {
        if (left == 0 || std::memcmp(p, literal.data(), left) == 0)
            return incomplete_at(p, literal.size() - left);
        return error_at(p, ErrorCode::Tag);
    }
    return keyword(p, e, literal);
}

inline Step closing_brace(Cursor p, Cursor e) noexcept {
    const Cursor q = ws0(p, e);
    if (q == e || *q != '}') return error_at(q, ErrorCode::Tag);
    return ok_at(ws0(q + 1, e));
}

// key_line (below) after its key, from `at` just past it: blanks, then the rest of
// the line.
inline Step line_value(Cursor at, Cursor e, std::string_view* value) noexcept {
    const Step r = hspace1(at, e);
    if (!r.ok()) return r;
    const Cursor from = r.at;
    const Cursor to = find_any<'\r', '\n'>(from, e);
    if (to == from) return error_at(from, ErrorCode::IsNot);
    // hspace1 took the blanks after the key, so the value holds a non-blank byte.
    if (value) *value = slice(from, skip_back_class(from, to, kHs));
    return ok_at(to);
}

// `key`, blanks, then the rest of the line verbatim (never empty), without the
// spaces and tabs that end the line.  The line end is left for the next step.
inline Step key_line(Cursor p, Cursor e, std::string_view key, std::string_view* value) noexcept {
    const Step r = keyword(ws0(p, e), e, key);
    if (!r.ok()) return r;
    return line_value(r.at, e, value);
}

// A line of text without braces, dropped; fails on an empty line or at a brace.
inline Step plain_line(Cursor p, Cursor e) noexcept {
    const Cursor from = ws0(p, e);
    const Cursor to = find_any<'{', '}', '\r', '\n'>(from, e);
    if (to == from) return error_at(from, ErrorCode::IsNot);
    return ok_at(ws0(to, e));
}

// The rest of the current line after leading whitespace, dropped.
inline Step rest_of_line(Cursor p, Cursor e) noexcept {
    const Cursor from = ws0(p, e);
    const Cursor to = find_any<'\r', '\n'>(from, e);
    return to == from ? error_at(from, ErrorCode::IsNot) : ok_at(to);
}

// Appends to a list that gets room for 4 entries with its first one, so attempts
// that fail before reading an entry allocate nothing.
template <class T, class U>
void append(Items<T>& list, U&& value) {
    if (list.capacity() == 0) list.reserve(4);
    list.push_back(std::forward<U>(value));
}

// ---- combinators ------------------------------------------------------------------
// An item reports its value itself, and only when it succeeds, so a failed attempt
// leaves nothing behind.

template <class Item>
Step many0(Cursor p, Item&& item) {
    for (;;) {
        const Step r = item(p);
        if (r.status == Status::Error) return ok_at(p);
        if (!r.ok()) return r;
        if (r.at == p) return error_at(p, ErrorCode::Many0);
        p = r.at;
    }
}

template <class Item>
Step many1(Cursor p, Item&& item) {
    const Step first = item(p);
    if (!first.ok()) return first;
    if (first.at == p) return error_at(p, ErrorCode::Many1);
    p = first.at;
    for (;;) {
        const Step r = item(p);
        if (r.status == Status::Error) return ok_at(p);
        if (!r.ok()) return r;
        if (r.at == p) return error_at(p, ErrorCode::Many1);
        p = r.at;
    }
}

// Items with separators between them; ends before a separator whose item fails.
template <class Sep, class Item>
Step separated_list(Cursor p, Sep&& sep, Item&& item) {
    const Step first = item(p);
    if (first.status == Status::Error) return ok_at(p);
    if (!first.ok()) return first;
    p = first.at;
    for (;;) {
        const Step s = sep(p);
        if (s.status == Status::Error) return ok_at(p);
        if (!s.ok()) return s;
        if (s.at == p) return error_at(p, ErrorCode::SeparatedList);
        const Step r = item(s.at);
        if (r.status == Status::Error) return ok_at(p);
        if (!r.ok()) return r;
        p = r.at;
    }
}

// `key {` then pairs "name value" separated by whitespace, then "}".  on_pair(key,
// value) sees every pair read; callers keep what they use in locals and commit them
// only when the whole block succeeds.  Nothing after the brace is consumed.
template <class OnPair>
Step pair_block(Cursor p, Cursor e, std::string_view key, OnPair&& on_pair) {
    Step r = keyword(p, e, key);
    if (!r.ok()) return r;
    r = keyword(ws0(r.at, e), e, "{");
    if (!r.ok()) return r;
    r = separated_list(
        ws0(r.at, e), [e](Cursor x) { return ws1(x, e); },
        [e, &on_pair](Cursor x) {
            std::string_view k, v;
            Step t = token(x, e, kItemStop, &k);
            if (!t.ok()) return t;
            t = hspace1(t.at, e);
            if (!t.ok()) return t;
            t = token(t.at, e, kItemStop, &v);
            if (t.ok()) on_pair(k, v);
            return t;
        });
    if (!r.ok()) return r;
    return keyword(ws0(r.at, e), e, "}");
}

// A leading byte-order mark is not part of the text.
inline std::string_view without_bom(std::string_view input) noexcept {
    return input.starts_with("\xEF\xBB\xBF") ? input.substr(3) : input;
}

}  // namespace detail
}  // namespace lbconf::grammar
