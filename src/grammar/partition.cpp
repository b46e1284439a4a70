/*
 * Reads an `auth partition NAME { ... }` block: the keyword, the name, an opening brace, then body
 * lines for default-route-domain or description, then the closing brace. The detail grammar fills
 * a local block and copies it out only on success. A route domain that is no 16-bit number is
 * recorded in `bad`. The public entry runs the grammar over a whole text and copies that record
 * into the outcome when Invalid.
 */
#include "grammar/partition.hpp"

#include "grammar/body.hpp"

namespace lbconf::grammar {
namespace detail {

Step partition_block(SkipMemo& memo, Cursor p, Cursor e, PartitionBlock& out, BadNumber& bad) {
    Step r = keyword(ws0(p, e), e, "auth partition");
    if (!r.ok()) return r;
    if (!(r = ws1(r.at, e)).ok()) return r;
    std::string_view name;
    if (!(r = token(r.at, e, kNameStop, &name)).ok()) return r;
    const Cursor brace = ws0(r.at, e);
    if (!(r = keyword(brace, e, "{")).ok()) return r;

    // The body is located from the opening brace itself, and each line below is matched against
    // it.
    const Body body = body_after(memo, brace, e);
    PartitionBlock block;
    block.name = name;
    r = many0(ws0(r.at, e), [&](Cursor x) {
        std::string_view value;
        Step line = value_line(body, x, "default-route-domain", &value);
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
    // `out` is written only here, so on any failure it keeps what it held before.
    out = block;
    return r;
}

}  // namespace detail

Outcome<PartitionBlock> partition_block(std::string_view input) {
    detail::BadNumber bad;
    auto out = detail::read_block<PartitionBlock>(
        input, [&bad](detail::SkipMemo& memo, detail::Cursor b, detail::Cursor e, PartitionBlock& block) {
            return detail::partition_block(memo, b, e, block, bad);
        });
    // `bad` is filled only by the refused route-domain branch, so it is meaningful only for
    // Invalid.
    if (out.status == Status::Invalid) {
        out.invalid_value = bad.value;
        out.invalid_reason = bad.reason;
    }
    return out;
}

}  // namespace lbconf::grammar
