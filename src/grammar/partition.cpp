#include "grammar/partition.hpp"

namespace lbconf::grammar {
namespace detail {

Res partition_block(Memo& memo, Pos p, Pos e, PartitionBlock& out, BadNumber& bad) {
    Res r = keyword(ws0(p, e), e, "auth partition");
    if (!r.ok()) return r;
    if (!(r = ws1(r.at, e)).ok()) return r;
    std::string_view name;
    if (!(r = token(r.at, e, kNameStop, &name)).ok()) return r;
    const Pos brace = ws0(r.at, e);
    if (!(r = keyword(brace, e, "{")).ok()) return r;

    const Body body = body_after(memo, brace, e);
    PartitionBlock block;
    block.name = name;
    r = many0(ws0(r.at, e), [&](Pos x) {
        std::string_view value;
        Res line = value_line(body, x, "default-route-domain", &value);
        if (line.ok()) {
            // A route domain that is no number is refused outright, not skipped.
            if (const auto n = u16_text(value)) {
                block.default_route_domain = *n;
            } else {
                bad = {value, u16_failure_reason(value)};
                line.status = Status::Invalid;
            }
            return line;
        }
        line = value_line(body, x, "description", &value);
        if (line.ok()) block.description = value;
        return line;
    });
    if (!r.ok()) return r;
    if (!(r = closing_brace(r.at, e)).ok()) return r;
    out = block;
    return r;
}

Res snat_pool_block(Memo& memo, Pos p, Pos e, SnatPoolBlock& out) {
    Res r = keyword_or_more(ws0(p, e), e, "ltm snatpool");
    if (!r.ok()) return r;
    std::string_view name;
    if (!(r = word(ws0(r.at, e), e, &name)).ok()) return r;
    const Pos brace = ws0(r.at, e);
    if (!(r = keyword_or_more(brace, e, "{")).ok()) return r;

    // Lines and nested blocks other than members and partition are stepped over.
    const Body body = body_after(memo, brace, e);
    std::string_view partition;
    std::vector<std::string_view> members;
    std::vector<std::string_view> list;
    r = many0(r.at, [&](Pos x) {
        const Pos t = ws0(x, e);
        Res item = keyword(t, e, "members");
        if (item.ok()) {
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
        if ((item = skip_block(body, t)).ok()) return item;
        return drop_line(body, t);
    });
    if (!r.ok()) return r;
    if (!(r = keyword_or_more(ws0(r.at, e), e, "}")).ok()) return r;

    out.name = trim_value(name);
    out.partition = partition;
    out.members = std::move(members);
    return ok_at(ws0(r.at, e));
}

}  // namespace detail

Outcome<PartitionBlock> partition_block(std::string_view input) {
    input = detail::without_bom(input);
    const detail::Pos b = input.data(), e = b + input.size();
    detail::Memo memo(b, e);
    PartitionBlock block;
    detail::BadNumber bad;
    const detail::Res r = detail::partition_block(memo, b, e, block, bad);
    auto out = detail::outcome_of(r, e, std::move(block));
    if (r.status == Status::Invalid) {
        out.invalid_value = bad.value;
        out.invalid_reason = bad.reason;
    }
    return out;
}

Outcome<SnatPoolBlock> snat_pool_block(std::string_view input) {
    input = detail::without_bom(input);
    const detail::Pos b = input.data(), e = b + input.size();
    detail::Memo memo(b, e);
    SnatPoolBlock block;
    const detail::Res r = detail::snat_pool_block(memo, b, e, block);
    return detail::outcome_of(r, e, std::move(block));
}

}  // namespace lbconf::grammar
