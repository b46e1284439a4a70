// SkipMemo on arbitrary text: the backward pass (find_unclosed) against the forward
// walks it stands in for, and remembered searches against fresh ones.
//  - For every '{' and every BraceRule, match_block on a fresh memo (one short walk,
//    which never consults a settled set) returns nullptr exactly when the settled set
//    of that rule holds the brace; a close lies after the brace and ends with '}'.
//  - A memo shared by all those calls, as the scan shares one, gives the same answers
//    (it settles once a walk runs long, so long inputs take the settled path).
//  - text_end from every line end, in text order and back, gives on a shared memo what
//    it gives on a fresh one.
#include <vector>

#include "grammar/skipping.hpp"
#include "harness.hpp"

namespace lbconf::grammar::detail {

struct SkipMemoProbe {
    // Whether the backward pass counts the '{' at `brace` as never closing under `rule`.
    static bool settled_unclosed(SkipMemo& memo, Cursor brace, BraceRule rule) {
        const auto r = static_cast<std::size_t>(rule);
        if (!memo.unclosed_known_[r]) memo.find_unclosed(rule);
        return memo.unclosed_[r].contains(memo.index(brace));
    }
};

}  // namespace lbconf::grammar::detail

namespace {

using namespace fuzz;
using lbconf::grammar::detail::BraceRule;
using lbconf::grammar::detail::Cursor;
using lbconf::grammar::detail::SkipMemo;
using lbconf::grammar::detail::SkipMemoProbe;

// Positions checked per input: every one up to this many, else evenly spread ones,
// so that each input costs at most this many walks per rule.
constexpr std::size_t kMaxPositions = 128;

template <class Pred>
std::vector<Cursor> positions(Cursor b, Cursor e, Pred&& pred) {
    std::vector<Cursor> all;
    for (Cursor p = b; p < e; ++p)
        if (pred(*p)) all.push_back(p);
    if (all.size() <= kMaxPositions) return all;
    std::vector<Cursor> some;
    for (std::size_t i = 0; i < kMaxPositions; ++i) some.push_back(all[i * all.size() / kMaxPositions]);
    return some;
}

const char* rule_name(BraceRule rule) {
    switch (rule) {
        case BraceRule::TextsSpanLines:
            return "TextsSpanLines";
        case BraceRule::QuotesOnLine:
            return "QuotesOnLine";
        case BraceRule::OnOneLine:
            return "OnOneLine";
    }
    return "?";
}

std::string at(Cursor b, Cursor p) { return " at offset " + std::to_string(p - b); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = as_text(data, size);
    const Cursor b = input.data(), e = b + input.size();

    SkipMemo settled(b, e), shared(b, e);
    for (const Cursor brace : positions(b, e, [](char c) { return c == '{'; })) {
        for (const BraceRule rule : {BraceRule::TextsSpanLines, BraceRule::QuotesOnLine, BraceRule::OnOneLine}) {
            SkipMemo fresh(b, e);
            const Cursor close = fresh.match_block(brace, rule);
            const std::string where = std::string(rule_name(rule)) + at(b, brace);
            if (close) FUZZ_CHECK(close > brace && close <= e && close[-1] == '}', where + ": a close that is no '}'");
            FUZZ_CHECK(!close == SkipMemoProbe::settled_unclosed(settled, brace, rule),
                       where + ": the walk " + (close ? "closes" + at(b, close) : std::string("never closes")) +
                           ", the backward pass says " + (close ? "never" : "it does"));
            FUZZ_CHECK(shared.match_block(brace, rule) == close, where + ": a shared memo answers differently");
        }
        SkipMemo fresh(b, e);
        FUZZ_CHECK(shared.match_block(brace) == fresh.match_block(brace),
                   "both rules" + at(b, brace) + ": a shared memo answers differently");
    }

    std::vector<Cursor> line_ends = positions(b, e, [](char c) { return c == '\r' || c == '\n'; });
    line_ends.push_back(e);
    SkipMemo texts(b, e);
    const auto check_text_end = [&](Cursor from) {
        SkipMemo fresh(b, e);
        const Cursor end = fresh.text_end(from);
        if (end) FUZZ_CHECK(end > from && end < e && *end == '"', "text_end" + at(b, from) + ": no quote");
        FUZZ_CHECK(texts.text_end(from) == end, "text_end" + at(b, from) + ": a shared memo answers differently");
    };
    for (const Cursor from : line_ends) check_text_end(from);
    for (auto it = line_ends.rbegin(); it != line_ends.rend(); ++it) check_text_end(*it);
    return 0;
}
