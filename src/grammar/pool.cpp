#include "grammar/pool.hpp"

#include "grammar/body.hpp"

namespace lbconf::grammar {
namespace detail {
namespace {

// key_line whose value must be a 16-bit number.  Any other value is a mismatch with
// code Digit, so the line falls through to the alternatives that drop it.
Step number_line(const Body& b, Cursor t, std::string_view key, std::uint16_t& field) {
    std::string_view value;
    const Step r = value_line(b, t, key, &value);
    if (!r.ok()) return r;
    const auto n = u16_text(value);
    if (!n) return error_at(value.data(), ErrorCode::Digit);
    field = *n;
    return r;
}

// `fqdn { ... }`: the block as a whole sets both values, so a key it lacks takes
// its default again.
Step fqdn_block(Cursor t, Cursor e, PoolMemberBlock& m) {
    std::string_view autopopulate = "disabled", name = "none";
    const Step r = pair_block(t, e, "fqdn", [&](std::string_view key, std::string_view value) {
        if (key == "name") name = value;
        else if (key == "autopopulate") autopopulate = value;
    });
    if (r.ok()) {
        m.fqdn_autopopulate = autopopulate;
        m.fqdn_name = name;
    }
    return r;
}

// One line (or nested block) of a member body.  Each alternative starts after the
// same leading whitespace, so the first byte picks the keywords worth comparing;
// the order among them is the order of the alternatives.
Step member_item(const Body& b, Cursor p, PoolMemberBlock& m) {
    const Cursor e = b.e;
    const Cursor t = ws0(p, e);
    Step r;
    if (t < e) {
        switch (*t) {
            case 'f':
                if ((r = fqdn_block(t, e, m)).ok()) return r;
                break;
            case 'a':
                if ((r = value_line(b, t, "address", &m.address)).ok()) return r;
                break;
            case 'p':
                if ((r = number_line(b, t, "priority-group", m.priority_group)).ok()) return r;
                break;
            case 's':
                if ((r = value_line(b, t, "session", &m.session)).ok()) return r;
                if ((r = value_line(b, t, "state", &m.state)).ok()) return r;
                break;
            case 'm':
                if ((r = value_line(b, t, "monitor", &m.monitor)).ok()) return r;
                break;
            case 'r':
                if ((r = number_line(b, t, "ratio", m.ratio)).ok()) return r;
                break;
            default:
                break;
        }
    }
    return drop_unknown(b, t);
}

// `members { entry ... }`: replaces the pool's members as a whole.
Step members_block(SkipMemo& memo, Cursor t, Cursor e, PoolBlock& pool) {
    Step r = keyword(t, e, "members");
    if (!r.ok()) return r;
    if (!(r = keyword(ws0(r.at, e), e, "{")).ok()) return r;
    ChunkedList<PoolMemberBlock> members;
    r = many0(ws0(r.at, e), [&](Cursor x) {
        PoolMemberBlock m;
        const Step entry = pool_member_block(memo, x, e, m);
        if (entry.ok()) members.push_back(m);
        return entry;
    });
    if (!r.ok()) return r;
    if (!(r = closing_brace(r.at, e)).ok()) return r;
    pool.members = std::move(members);
    return r;
}

Step pool_item(const Body& b, Cursor p, PoolBlock& pool) {
    const Cursor e = b.e;
    const Cursor t = ws0(p, e);
    Step r;
    std::string_view ignored;
    if (t < e) {
        switch (*t) {
            case 'm':
                if ((r = members_block(b.memo, t, e, pool)).ok()) return r;
                if ((r = number_line(b, t, "min-active-members", pool.min_active_members)).ok()) return r;
                if ((r = value_line(b, t, "monitor", &pool.monitor)).ok()) return r;
                break;
            case 'l':
                if ((r = value_line(b, t, "load-balancing-mode", &pool.load_balancing_mode)).ok()) return r;
                break;
            case 'd':
                if ((r = value_line(b, t, "description", &pool.description)).ok()) return r;
                break;
            case 'p':
                // The pool takes its partition from its name; the line is read and dropped.
                if ((r = value_line(b, t, "partition", &ignored)).ok()) return r;
                break;
            default:
                break;
        }
    }
    return drop_unknown(b, t);
}

}  // namespace

Step pool_member_block(SkipMemo& memo, Cursor p, Cursor e, PoolMemberBlock& out) {
    std::string_view name;
    const Cursor t = ws0(p, e);
    if (t < e && (*t == '{' || *t == '}')) return error_at(t, ErrorCode::IsNot);
    Step r = word(t, e, &name);
    if (!r.ok()) return r;
    out.name = trim_value(name);
    // A member written without a body (`members { a:80 b:80 }`) has default values.
    const Cursor brace = ws0(r.at, e);
    if (brace == e || *brace != '{') return ok_at(brace);
    const Body body = body_after(memo, brace, e);
    r = many0(brace + 1, [&](Cursor x) { return member_item(body, x, out); });
    if (!r.ok()) return r;
    return closing_brace(r.at, e);
}

Step pool_block(SkipMemo& memo, Cursor p, Cursor e, PoolBlock& out) {
    Step r = keyword(ws0(p, e), e, "ltm pool");
    if (!r.ok()) return r;
    std::string_view name;
    if (!(r = word(ws0(r.at, e), e, &name)).ok()) return r;
    const Cursor brace = ws0(r.at, e);
    if (!(r = keyword(brace, e, "{")).ok()) return r;
    const Body body = body_after(memo, brace, e);
    r = many0(ws0(r.at, e), [&](Cursor x) { return pool_item(body, x, out); });
    if (!r.ok()) return r;
    if (!(r = closing_brace(r.at, e)).ok()) return r;
    out.name = trim_value(name);
    return r;
}

}  // namespace detail

Outcome<PoolBlock> pool_block(std::string_view input) {
    return detail::read_block<PoolBlock>(input, [](detail::SkipMemo& memo, detail::Cursor b, detail::Cursor e, PoolBlock& out) {
        return detail::pool_block(memo, b, e, out);
    });
}

Outcome<PoolMemberBlock> pool_member_block(std::string_view input) {
    return detail::read_block<PoolMemberBlock>(input, [](detail::SkipMemo& memo, detail::Cursor b, detail::Cursor e, PoolMemberBlock& out) {
        return detail::pool_member_block(memo, b, e, out);
    });
}

}  // namespace lbconf::grammar
