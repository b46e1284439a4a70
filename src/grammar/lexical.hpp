// Outcomes, error codes and the lexical primitives every block grammar is built from.
//
// A grammar step reads from the start of a borrowed text and ends in one of the
// outcomes of `Status`; values are slices of that text.  Nothing here throws except
// std::bad_alloc from a growing list.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lbconf::grammar {

enum class ErrorCode : std::uint8_t { Tag, IsNot, IsA, MultiSpace, Many0, Many1, SeparatedList, Digit };

// The name messages show for a code ("Tag", "IsNot", ...).
std::string_view code_name(ErrorCode code) noexcept;

struct ParseError {
    std::string_view input;  // the remaining text where the failing primitive was applied
    ErrorCode code = ErrorCode::Tag;
};

// Invalid: the text holds a value the grammar must refuse outright (a route domain that
// is no 16-bit number); it ends the whole parse rather than letting an alternative run.
enum class Status : std::uint8_t { Ok, Error, Failure, Incomplete, Invalid };

template <class T>
struct Outcome {
    Status status = Status::Ok;
    std::string_view rest;   // Ok: the text after the match
    T value{};               // Ok: the parsed value
    ParseError error;        // Error, Failure
    std::size_t needed = 0;  // Incomplete: further bytes needed, 0 when unknown
    std::string_view invalid_value;   // Invalid: the offending text
    std::string_view invalid_reason;  // Invalid: why it was refused
    bool ok() const noexcept { return status == Status::Ok; }
};

// The text a failed outcome shows the user; empty for Ok.
std::string failure_text(Status status, const ParseError& error, std::size_t needed,
                         std::string_view invalid_value, std::string_view invalid_reason);

template <class T>
std::string failure_text(const Outcome<T>& outcome) {
    return failure_text(outcome.status, outcome.error, outcome.needed, outcome.invalid_value,
                        outcome.invalid_reason);
}

// An optional leading '+', then one or more ASCII digits, at most 65535.
std::optional<std::uint16_t> u16_text(std::string_view value) noexcept;

// Why u16_text refuses `value`, in the words of the integer conversion.
std::string_view u16_failure_reason(std::string_view value) noexcept;

// The primitives on their own, each reading from the start of `input`.  The grammars
// use the pointer-based forms in `detail`; these exist for callers and tests that want
// one primitive's outcome.
Outcome<std::string_view> ws0(std::string_view input);
Outcome<std::string_view> ws1(std::string_view input);
Outcome<std::string_view> hspace1(std::string_view input);
Outcome<std::string_view> token(std::string_view input, std::string_view stop_chars);
Outcome<std::string_view> keyword(std::string_view input, std::string_view literal);
Outcome<std::string_view> keyword_or_more(std::string_view input, std::string_view literal);
Outcome<std::monostate> closing_brace(std::string_view input);
Outcome<std::string_view> key_line(std::string_view input, std::string_view key);
Outcome<std::vector<std::string_view>> word_list(std::string_view input, std::string_view open = "{",
                                                 std::string_view close = "}");
Outcome<std::vector<std::pair<std::string_view, std::string_view>>> pair_block(std::string_view input,
                                                                               std::string_view key);
Outcome<std::string_view> line_block(std::string_view input);   // value: the block's name
Outcome<std::string_view> plain_line(std::string_view input);   // value: the dropped text
Outcome<std::string_view> rest_of_line(std::string_view input); // value: the dropped text

namespace detail {

using Pos = const char*;

// One step's result.  `at` is the remaining text on success and the error input on
// Error/Failure; every view ends where the whole input ends, so a pointer is enough.
// Kept to 16 bytes so that it travels in registers between the many small steps.
struct Res {
    Pos at = nullptr;
    std::uint32_t needed = 0;  // Incomplete: the byte count of a keyword cut short
    Status status = Status::Ok;
    ErrorCode code = ErrorCode::Tag;
    constexpr bool ok() const noexcept { return status == Status::Ok; }
};

constexpr Res ok_at(Pos p) noexcept { return {p, 0, Status::Ok, ErrorCode::Tag}; }
constexpr Res error_at(Pos p, ErrorCode code) noexcept { return {p, 0, Status::Error, code}; }
constexpr Res incomplete_at(Pos p, std::size_t needed) noexcept {
    return {p, static_cast<std::uint32_t>(needed), Status::Incomplete, ErrorCode::Tag};
}

// Fills the status fields of a public outcome from a step's result.
template <class T>
Outcome<T> outcome_of(const Res& r, Pos end, T value = T{}) {
    Outcome<T> out;
    out.status = r.status;
    switch (r.status) {
        case Status::Ok:
            out.rest = std::string_view(r.at, static_cast<std::size_t>(end - r.at));
            out.value = std::move(value);
            break;
        case Status::Error:
        case Status::Failure:
            out.error = {std::string_view(r.at, static_cast<std::size_t>(end - r.at)), r.code};
            break;
        case Status::Incomplete:
            out.needed = r.needed;
            break;
        case Status::Invalid:
            break;
    }
    return out;
}

inline std::string_view slice(Pos from, Pos to) noexcept {
    return std::string_view(from, static_cast<std::size_t>(to - from));
}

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
inline unsigned match16(Pos p) noexcept {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hit = _mm_setzero_si128();
    ((hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8(Cs)))), ...);
    return static_cast<unsigned>(_mm_movemask_epi8(hit));
}
#endif

// First position in [p, e) holding one of Cs, or e.  Used for the runs (words, line
// ends, block contents) where a byte-at-a-time loop would dominate the scan.
template <char... Cs>
inline Pos find_any(Pos p, Pos e) noexcept {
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
inline Pos find_last_any(Pos b, Pos e) noexcept {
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

inline Pos skip_class(Pos p, Pos e, std::uint8_t mask) noexcept {
    while (p < e && in_class(*p, mask)) ++p;
    return p;
}

// The start of the run of `mask` bytes that ends at `to`.
inline Pos skip_back_class(Pos from, Pos to, std::uint8_t mask) noexcept {
    while (to > from && in_class(to[-1], mask)) --to;
    return to;
}

inline Pos until_class(Pos p, Pos e, std::uint8_t mask) noexcept {
    while (p < e && !in_class(*p, mask)) ++p;
    return p;
}

// The literals are short keywords known at the call site; a plain loop lets the
// compiler unroll the comparison instead of calling memcmp for a few bytes.
inline bool starts_with(Pos p, Pos e, std::string_view literal) noexcept {
    if (static_cast<std::size_t>(e - p) < literal.size()) return false;
    for (std::size_t i = 0; i < literal.size(); ++i)
        if (p[i] != literal[i]) return false;
    return true;
}

// text::trim, skipping the decoding when both ends are plainly not whitespace (the
// usual case for names and addresses).
std::string_view trim_value(std::string_view s) noexcept;

// ---- primitives ---------------------------------------------------------------------

// Most calls land on text that starts with no whitespace at all, or on a line end
// and its indentation, which one 16-byte compare usually covers.
inline Pos ws0(Pos p, Pos e) noexcept {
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

inline Res ws1(Pos p, Pos e) noexcept {
    const Pos q = ws0(p, e);
    return q == p ? error_at(p, ErrorCode::MultiSpace) : ok_at(q);
}

inline Res hspace1(Pos p, Pos e) noexcept {
    const Pos q = skip_class(p, e, kHs);
    return q == p ? error_at(p, ErrorCode::IsA) : ok_at(q);
}

// One or more bytes outside the stop class `mask`.
inline Res token(Pos p, Pos e, std::uint8_t mask, std::string_view* value) noexcept {
    const Pos q = until_class(p, e, mask);
    if (q == p) return error_at(p, ErrorCode::IsNot);
    if (value) *value = slice(p, q);
    return ok_at(q);
}

// token with the whitespace stop set: names and the first word of a line.
inline Res word(Pos p, Pos e, std::string_view* value) noexcept {
    const Pos q = find_any<' ', '\t', '\r', '\n'>(p, e);
    if (q == p) return error_at(p, ErrorCode::IsNot);
    if (value) *value = slice(p, q);
    return ok_at(q);
}

inline Res keyword(Pos p, Pos e, std::string_view literal) noexcept {
    return starts_with(p, e, literal) ? ok_at(p + literal.size()) : error_at(p, ErrorCode::Tag);
}

// As keyword, but a text that ends inside the literal asks for the missing bytes.
inline Res keyword_or_more(Pos p, Pos e, std::string_view literal) noexcept {
    const auto left = static_cast<std::size_t>(e - p);
    if (left < literal.size()) {
        if (left == 0 || std::memcmp(p, literal.data(), left) == 0)
            return incomplete_at(p, literal.size() - left);
        return error_at(p, ErrorCode::Tag);
    }
    return keyword(p, e, literal);
}

inline Res closing_brace(Pos p, Pos e) noexcept {
    const Pos q = ws0(p, e);
    if (q == e || *q != '}') return error_at(q, ErrorCode::Tag);
    return ok_at(ws0(q + 1, e));
}

// `key`, blanks, then the rest of the line verbatim (never empty), without the
// spaces and tabs that end the line.  The line end is left for the next step.
inline Res key_line(Pos p, Pos e, std::string_view key, std::string_view* value) noexcept {
    Res r = keyword(ws0(p, e), e, key);
    if (!r.ok()) return r;
    r = hspace1(r.at, e);
    if (!r.ok()) return r;
    const Pos from = r.at;
    const Pos to = find_any<'\r', '\n'>(from, e);
    if (to == from) return error_at(from, ErrorCode::IsNot);
    // hspace1 took the blanks after the key, so the value holds a non-blank byte.
    if (value) *value = slice(from, skip_back_class(from, to, kHs));
    return ok_at(to);
}

// A line of text without braces, dropped; fails on an empty line or at a brace.
inline Res plain_line(Pos p, Pos e) noexcept {
    const Pos from = ws0(p, e);
    const Pos to = find_any<'{', '}', '\r', '\n'>(from, e);
    if (to == from) return error_at(from, ErrorCode::IsNot);
    return ok_at(ws0(to, e));
}

// The rest of the current line after leading whitespace, dropped.
inline Res rest_of_line(Pos p, Pos e) noexcept {
    const Pos from = ws0(p, e);
    const Pos to = find_any<'\r', '\n'>(from, e);
    return to == from ? error_at(from, ErrorCode::IsNot) : ok_at(to);
}

// Appends to a list that gets room for 4 entries with its first one, so attempts
// that fail before reading an entry allocate nothing.
template <class T, class U>
void append(std::vector<T>& list, U&& value) {
    if (list.capacity() == 0) list.reserve(4);
    list.push_back(std::forward<U>(value));
}

// ---- combinators ------------------------------------------------------------------
// An item reports its value itself, and only when it succeeds, so a failed attempt
// leaves nothing behind.

template <class Item>
Res many0(Pos p, Item&& item) {
    for (;;) {
        const Res r = item(p);
        if (r.status == Status::Error) return ok_at(p);
        if (!r.ok()) return r;
        if (r.at == p) return error_at(p, ErrorCode::Many0);
        p = r.at;
    }
}

template <class Item>
Res many1(Pos p, Item&& item) {
    const Res first = item(p);
    if (!first.ok()) return first;
    if (first.at == p) return error_at(p, ErrorCode::Many1);
    p = first.at;
    for (;;) {
        const Res r = item(p);
        if (r.status == Status::Error) return ok_at(p);
        if (!r.ok()) return r;
        if (r.at == p) return error_at(p, ErrorCode::Many1);
        p = r.at;
    }
}

// Items with separators between them; ends before a separator whose item fails.
template <class Sep, class Item>
Res separated_list(Pos p, Sep&& sep, Item&& item) {
    const Res first = item(p);
    if (first.status == Status::Error) return ok_at(p);
    if (!first.ok()) return first;
    p = first.at;
    for (;;) {
        const Res s = sep(p);
        if (s.status == Status::Error) return ok_at(p);
        if (!s.ok()) return s;
        if (s.at == p) return error_at(p, ErrorCode::SeparatedList);
        const Res r = item(s.at);
        if (r.status == Status::Error) return ok_at(p);
        if (!r.ok()) return r;
        p = r.at;
    }
}

// `key {` then pairs "name value" separated by whitespace, then "}".  on_pair(key,
// value) sees every pair read; callers keep what they use in locals and commit them
// only when the whole block succeeds.  Nothing after the brace is consumed.
template <class OnPair>
Res pair_block(Pos p, Pos e, std::string_view key, OnPair&& on_pair) {
    Res r = keyword(p, e, key);
    if (!r.ok()) return r;
    r = keyword(ws0(r.at, e), e, "{");
    if (!r.ok()) return r;
    r = separated_list(
        ws0(r.at, e), [e](Pos x) { return ws1(x, e); },
        [e, &on_pair](Pos x) {
            std::string_view k, v;
            Res t = token(x, e, kItemStop, &k);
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

// ---- memory for skipped text ------------------------------------------------------

// A set of positions of one input, one bit each, in pages that exist only where a
// bit was ever set; a text without trouble costs nothing.
class PositionSet {
public:
    explicit PositionSet(std::size_t size) noexcept : size_(size) {}
    bool contains(std::size_t i) const noexcept {
        if (pages_.empty()) return false;
        const auto& page = pages_[i >> kPageShift];
        return page && ((page[(i & kPageMask) >> 6] >> (i & 63)) & 1u) != 0;
    }
    void insert(std::size_t i);

private:
    static constexpr std::size_t kPageShift = 12;  // 4096 positions in 64 words
    static constexpr std::size_t kPageMask = (std::size_t{1} << kPageShift) - 1;
    std::size_t size_;
    std::vector<std::unique_ptr<std::uint64_t[]>> pages_;
};

// How braces are counted when a nested block is stepped over.  Everywhere a backslash
// makes the next byte ordinary (a line end excepted), and a double quote that has a
// partner later on its line hides the braces up to that partner.  A quote without
// a partner on its line (`height 5"`, the `{"}` of a rule body) is an ordinary byte,
// except where the rule lets such a quote open a text that spans lines.
enum class BraceRule : std::uint8_t {
    // A lone quote that starts a word opens a text running to the next line whose
    // own lone quote ends a word (`note "first line` ... `last line"`).
    TextsSpanLines,
    // Lone quotes are always ordinary.
    QuotesOnLine,
    // As QuotesOnLine, and the block must close on the line of its opening brace.
    OnOneLine,
};

// What one top-level call has learnt about its text.  Skipping a block whose braces
// never balance, or a brace list that fails, can read to the end of the text; the
// scan then retries the same text line by line.  Remembering what decides such
// failures keeps every call linear in the text length.
class Memo {
public:
    Memo(Pos begin, Pos end) noexcept
        : begin_(begin),
          end_(end),
          unclosed_{{PositionSet(size()), PositionSet(size()), PositionSet(size())}},
          list_fails_(size()) {}

    Pos begin() const noexcept { return begin_; }
    Pos end() const noexcept { return end_; }

    // Position after the '}' that closes the '{' at `brace` under `rule`, or nullptr
    // when the braces never balance that way.
    Pos match_block(Pos brace, BraceRule rule);

    // Position after the '}' that closes the '{' at `brace`, or nullptr.  Braces are
    // first counted with texts that span lines; when that cannot close the block, with
    // every lone quote ordinary.
    Pos match_block(Pos brace) {
        const Pos close = match_block(brace, BraceRule::TextsSpanLines);
        return close ? close : match_block(brace, BraceRule::QuotesOnLine);
    }

    // For a lone quote that opens a text spanning lines, searched from the end of the
    // quote's line: the quote that ends the text, or nullptr when none does.
    Pos text_end(Pos from);

    bool list_fails(Pos item) const noexcept { return list_fails_.contains(index(item)); }
    void mark_list_fails(Pos item) { list_fails_.insert(index(item)); }

private:
    std::size_t size() const noexcept { return static_cast<std::size_t>(end_ - begin_) + 1; }
    std::size_t index(Pos p) const noexcept { return static_cast<std::size_t>(p - begin_); }
    Pos walk(Pos p, BraceRule rule);
    void find_unclosed(BraceRule rule);

    Pos begin_, end_;
    // Per rule: whether unclosed_ holds every '{' whose block never closes that way.
    std::array<bool, 3> unclosed_known_{};
    std::array<PositionSet, 3> unclosed_;
    PositionSet list_fails_;  // list item starts from which the list fails
    // The last text_end search: every search from [text_from_, text_to_) ends at
    // text_to_ (the end of the text: no quote ends the text).
    Pos text_from_ = nullptr, text_to_ = nullptr;
};

// The next double quote at or after `p` on its line that no backslash escapes, or
// nullptr.
Pos partner_quote(Pos p, Pos e) noexcept;

// Whether the byte at `p` starts a word: it follows whitespace or begins the text.
inline bool starts_word(Pos begin, Pos p) noexcept { return p == begin || in_class(p[-1], kWs); }

// `name {` ... matching `}`: a nested block that the enclosing grammar does not
// recognise.  The name is one word; nothing after the closing brace is consumed.
// With `on_one_line` the block must close on the line of its opening brace.
Res line_block(Memo& memo, Pos p, Pos e, std::string_view* name, bool on_one_line = false);

// `{ item item ... }` with optional surrounding whitespace.  Items go to *items when
// given; a null list only steps over the text.
Res word_list(Memo& memo, Pos p, Pos e, std::vector<std::string_view>* items,
              std::string_view open = "{", std::string_view close = "}");

// ---- block bodies ---------------------------------------------------------------------

// How a block's body is laid out.  Devices print a block over several lines, one
// attribute per line whose value runs to the line end, or whole on one line with its
// closing brace: the attributes then follow each other, each value one token (a word,
// a quoted text or a brace group) or a monitor rule (`a and b`, `min 1 of { a b }`).
enum class Layout : std::uint8_t { Lines, OneLine };

// What the items of one block body share.
struct Body {
    Memo& memo;
    Pos e;
    Layout layout;
};

// The body after the opening brace at `brace`: on one line when its closing brace is
// on the same line.
inline Body body_after(Memo& memo, Pos brace, Pos e) {
    return {memo, e, memo.match_block(brace, BraceRule::OnOneLine) ? Layout::OneLine : Layout::Lines};
}

// One value of a one-line body: the end of the token or rule that starts at `p`, or
// `p` when none does.
Pos one_line_value(Memo& memo, Pos p, Pos e);

// `key`, blanks and the value: on a line of its own the rest of the line (a quoted
// text that opens and does not close on the line runs on to the line that closes
// it); on one line one value.  Trailing blanks are never part of the value.
Res value_line(const Body& b, Pos p, std::string_view key, std::string_view* value);

// An attribute the grammar does not know, dropped: on a line of its own the text up
// to the line end or a brace; on one line its key and, unless the key is a flag, its
// value.
Res drop_line(const Body& b, Pos p);

// A nested block the grammar does not know, dropped; in a one-line body it must close
// on the line.
inline Res skip_block(const Body& b, Pos p, std::string_view* name = nullptr) {
    return line_block(b.memo, p, b.e, name, b.layout == Layout::OneLine);
}

// A leading byte-order mark is not part of the text.
inline std::string_view without_bom(std::string_view input) noexcept {
    return input.starts_with("\xEF\xBB\xBF") ? input.substr(3) : input;
}

}  // namespace detail
}  // namespace lbconf::grammar
