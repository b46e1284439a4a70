/*
 * Reads one `ltm snatpool NAME { ... }` block into a SnatPoolBlock. The detail function matches
 * the keyword, the name and the opening brace, then loops over body items, keeping the last
 * members list and partition line and stepping over everything else, and finally matches the
 * closing brace. The public function hands that step to read_block. `out` is written only after
 * the closing brace has matched, so a failed read leaves it untouched.
 */
#include "grammar/snat_pool.hpp"

#include "grammar/body.hpp"

namespace lbconf::grammar {
namespace detail {

Step snat_pool_block(SkipMemo& memo, Cursor p, Cursor e, SnatPoolBlock& out) {
    Step r = keyword_or_more(ws0(p, e), e, "ltm snatpool");
    if (!r.ok()) return r;
    std::string_view name;
    if (!(r = word(ws0(r.at, e), e, &name)).ok()) return r;
    const Cursor brace = ws0(r.at, e);
    if (!(r = keyword_or_more(brace, e, "{")).ok()) return r;

    // Lines and nested blocks other than members and partition are stepped over.
    const Body body = body_after(memo, brace, e);
    std::string_view partition;
    Items<std::string_view> members;
    Items<std::string_view> list;
    r = many0(r.at, [&](Cursor x) {
        const Cursor t = ws0(x, e);
        Step item = keyword(t, e, "members");
        if (item.ok()) {
            // `list` is cleared before each attempt, so words from an earlier or failed attempt
            // never leak in; the swap happens only on success, so a later members line replaces an
            // earlier one as a whole.
            list.clear();
            item = word_list(memo, item.at, e, &list);
            if (item.ok()) {
                members.swap(list);
                return ok_at(ws0(item.at, e));
            }
        }
        std::string_view value;
        item = value_line(body, t, "partition", &value);
        if (item.ok()) {
            partition = value;
            return item;
        }
        // Any item that is neither members nor partition goes to drop_unknown, which uses the
        // body's skip rules.
        return drop_unknown(body, t);
    });
    if (!r.ok()) return r;
    if (!(r = keyword_or_more(ws0(r.at, e), e, "}")).ok()) return r;

    out.name = trim_value(name);
    out.partition = partition;
    out.members = std::move(members);
    return ok_at(ws0(r.at, e));
}

}  // namespace detail

Outcome<SnatPoolBlock> snat_pool_block(std::string_view input) {
    return detail::read_block<SnatPoolBlock>(input, [](detail::SkipMemo& memo, detail::Cursor b, detail::Cursor e, SnatPoolBlock& out) {
        return detail::snat_pool_block(memo, b, e, out);
    });
}

}  // namespace lbconf::grammar
