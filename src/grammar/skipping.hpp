// Stepping over text the grammars do not read: nested blocks of any depth (with the
// rules for braces inside quoted texts) and brace lists, remembering what decides
// their failures so that every call stays linear in the text length.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "grammar/lexical.hpp"

namespace lbconf::grammar {
namespace detail {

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
class SkipMemo {
public:
    SkipMemo(Cursor begin, Cursor end) noexcept
        : begin_(begin),
          end_(end),
          unclosed_{{PositionSet(size()), PositionSet(size()), PositionSet(size())}},
          list_fails_(size()) {}

    Cursor begin() const noexcept { return begin_; }
    Cursor end() const noexcept { return end_; }

    // Position after the '}' that closes the '{' at `brace` under `rule`, or nullptr
    // when the braces never balance that way.
    Cursor match_block(Cursor brace, BraceRule rule);

    // Position after the '}' that closes the '{' at `brace`, or nullptr.  Braces are
    // first counted with texts that span lines; when that cannot close the block, with
    // every lone quote ordinary.
    Cursor match_block(Cursor brace) {
        const Cursor close = match_block(brace, BraceRule::TextsSpanLines);
        return close ? close : match_block(brace, BraceRule::QuotesOnLine);
    }

    // For a lone quote that opens a text spanning lines, searched from the end of the
    // quote's line: the quote that ends the text, or nullptr when none does.
    Cursor text_end(Cursor from);

    bool list_fails(Cursor item) const noexcept { return list_fails_.contains(index(item)); }
    void mark_list_fails(Cursor item) { list_fails_.insert(index(item)); }

private:
    // The fuzz harness (fuzz/fuzz_skip.cpp) settles the sets itself to compare them
    // with the forward walks.
    friend struct SkipMemoProbe;

    std::size_t size() const noexcept { return static_cast<std::size_t>(end_ - begin_) + 1; }
    std::size_t index(Cursor p) const noexcept { return static_cast<std::size_t>(p - begin_); }
    Cursor walk(Cursor p, BraceRule rule);
    void find_unclosed(BraceRule rule);

    Cursor begin_, end_;
    // Per rule: whether unclosed_ holds every '{' whose block never closes that way.
    std::array<bool, 3> unclosed_known_{};
    std::array<PositionSet, 3> unclosed_;
    PositionSet list_fails_;  // list item starts from which the list fails
    // The last text_end search: every search from [text_from_, text_to_) ends at
    // text_to_ (the end of the text: no quote ends the text).
    Cursor text_from_ = nullptr, text_to_ = nullptr;
};

// The next double quote at or after `p` on its line that no backslash escapes, or
// nullptr.
Cursor partner_quote(Cursor p, Cursor e) noexcept;

// Whether the byte at `p` starts a word: it follows whitespace or begins the text.
inline bool starts_word(Cursor begin, Cursor p) noexcept { return p == begin || in_class(p[-1], kWs); }

// `name {` ... matching `}`: a nested block that the enclosing grammar does not
// recognise.  The name is one word; nothing after the closing brace is consumed.
// With `on_one_line` the block must close on the line of its opening brace.
Step line_block(SkipMemo& memo, Cursor p, Cursor e, std::string_view* name, bool on_one_line = false);

// `{ item item ... }` with optional surrounding whitespace.  Items go to *items when
// given; a null list only steps over the text.
Step word_list(SkipMemo& memo, Cursor p, Cursor e, Items<std::string_view>* items,
              std::string_view open = "{", std::string_view close = "}");

// Runs a block grammar from the start of a whole text (after a leading byte-order
// mark) and gives its outcome; the block is handed out only when it was read whole.
template <class Block, class Grammar>
Outcome<Block> read_block(std::string_view input, Grammar&& grammar) {
    input = without_bom(input);
    const Cursor b = input.data(), e = b + input.size();
    SkipMemo memo(b, e);
    Block block;
    const Step r = grammar(memo, b, e, block);
    return outcome_of(r, e, r.ok() ? std::move(block) : Block());
}

}  // namespace detail
}  // namespace lbconf::grammar
