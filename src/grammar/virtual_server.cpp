/*
 * Reads one `ltm virtual NAME { ... }` block into a VirtualBlock. virtual_block matches the header
 * and opening brace, builds a Body for skipping, and runs virtual_item at least once until the
 * closing brace. Each item picks its candidate keywords by the first byte and calls a small helper
 * that matches one key and writes one field of `out` in place. Text that no key takes is read as a
 * nested block, a word list or a line, and dropped. The wrappers here assign only when their item
 * matched, so a later line with the same key replaces the earlier value.
 */
#include "grammar/virtual_server.hpp"

#include "grammar/body.hpp"

namespace lbconf::grammar {
namespace detail {
namespace {

// Like value_line, but stores the trimmed value; the field is left as it was when the line does
// not match.
Step trimmed_line(const Body& b, Cursor t, std::string_view key, std::string_view& field) {
    std::string_view value;
    const Step r = value_line(b, t, key, &value);
    if (r.ok()) field = trim_value(value);
    return r;
}

// Stores the verbatim value, so a key that never appears leaves the optional empty.
Step optional_line(const Body& b, Cursor t, std::string_view key, std::optional<std::string_view>& field) {
    std::string_view value;
    const Step r = value_line(b, t, key, &value);
    if (r.ok()) field = value;
    return r;
}

// A bare flag word; the line's remainder, if any, is left for the next item.
Step flag_word(Cursor t, Cursor e, std::string_view key, bool& field) {
    const Step r = keyword(t, e, key);
    if (!r.ok()) return r;
    field = true;
    return ok_at(ws0(r.at, e));
}

// `key { item ... }`: replaces the list as a whole.
Step list_attribute(SkipMemo& memo, Cursor t, Cursor e, std::string_view key, Items<std::string_view>& field) {
    Step r = keyword(t, e, key);
    if (!r.ok()) return r;
    Items<std::string_view> items;
    // The words go into a local list, so a failed list leaves `field` as it was; on success the
    // whole list is replaced, not extended.
    if (!(r = word_list(memo, r.at, e, &items)).ok()) return r;
    field = std::move(items);
    return ok_at(ws0(r.at, e));
}

// One entry of `profiles`: `name { context ... }`; any other line fails the entry.
Step profile_entry(SkipMemo& memo, Cursor p, Cursor e, Items<ProfileEntry>& entries) {
    std::string_view name;
    Step r = word(ws0(p, e), e, &name);
    if (!r.ok()) return r;
    const Cursor brace = ws0(r.at, e);
    if (!(r = keyword(brace, e, "{")).ok()) return r;
    const Body body = body_after(memo, brace, e);
    std::optional<std::string_view> context;
    // Each matching context line overwrites `context`, so the last one wins.
    r = many0(ws0(r.at, e), [&](Cursor x) { return optional_line(body, x, "context", context); });
    if (!r.ok()) return r;
    if (!(r = closing_brace(r.at, e)).ok()) return r;
    // The entry is appended only after its closing brace, so a failed entry adds nothing.
    append(entries, ProfileEntry{name, context});
    return r;
}

Step profiles(SkipMemo& memo, Cursor t, Cursor e, VirtualBlock& v) {
    Step r = keyword(t, e, "profiles");
    if (!r.ok()) return r;
    if (!(r = keyword(ws0(r.at, e), e, "{")).ok()) return r;
    // Entries collect locally and replace v.profiles only after the closing brace, so a failed
    // profiles block keeps the earlier profiles.
    Items<ProfileEntry> entries;
    r = many0(ws0(r.at, e), [&](Cursor x) { return profile_entry(memo, x, e, entries); });
    if (!r.ok()) return r;
    if (!(r = closing_brace(r.at, e)).ok()) return r;
    v.profiles = std::move(entries);
    return r;
}

// `policies { name { ... } ... }`: each entry is a skipped block, named by its word.
Step policies(SkipMemo& memo, Cursor t, Cursor e, VirtualBlock& v) {
    Step r = keyword(t, e, "policies");
    if (!r.ok()) return r;
    if (!(r = keyword(ws0(r.at, e), e, "{")).ok()) return r;
    Items<PolicyEntry> entries;
    // Entries must be separated by at least one whitespace character (ws1); each entry is read by
    // line_block, which also yields its name.
    r = separated_list(
        ws0(r.at, e), [e](Cursor x) { return ws1(x, e); },
        [&](Cursor x) {
            std::string_view name;
            const Step entry = line_block(memo, x, e, &name);
            if (entry.ok()) append(entries, PolicyEntry{name});
            return entry;
        });
    if (!r.ok()) return r;
    if (!(r = keyword(ws0(r.at, e), e, "}")).ok()) return r;
    v.policies = std::move(entries);
    return r;
}

// `source-address-translation { type ... pool ... }`: the block as a whole sets both.
Step address_translation(Cursor t, Cursor e, VirtualBlock& v) {
    std::string_view type, pool;
    // Only the type and pool keys are kept; other keys are ignored, and a repeated key keeps its
    // last value.
    auto keep = [&](std::string_view key, std::string_view value) {
        if (key == "type") type = value;
        else if (key == "pool") pool = value;
    };
    const Step r = pair_block(t, e, "source-address-translation", keep);
    if (r.ok()) {
        // Both fields are replaced together once the block has matched, even when the block lacked
        // one of the keys.
        v.snat_type = type;
        v.snat_pool = pool;
    }
    return r;
}

// One line (or nested block) of the body.  Each alternative starts after the same
// leading whitespace, so the first byte picks the keywords worth comparing; among
// them the order is the order of the alternatives.  What no keyword takes is dropped.
Step virtual_item(const Body& b, Cursor p, VirtualBlock& v) {
    SkipMemo& memo = b.memo;
    const Cursor e = b.e;
    const Cursor t = ws0(p, e);
    Step r;
    // At the end of the text, t == e and no keyword is tried; the fallbacks below decide.
    if (t < e) {
        switch (*t) {
            // Example: for "pool /Common/web", profiles fails at the second byte, policies at the
            // third, partition at the second, and trimmed_line then takes "pool".
            case 'p':
                if ((r = profiles(memo, t, e, v)).ok()) return r;
                if ((r = policies(memo, t, e, v)).ok()) return r;
                if ((r = value_line(b, t, "partition", &v.partition)).ok()) return r;
                if ((r = trimmed_line(b, t, "pool", v.pool)).ok()) return r;
                break;
            case 's':
                if ((r = address_translation(t, e, v)).ok()) return r;
                if ((r = list_attribute(memo, t, e, "security-log-profiles", v.security_log_profiles)).ok())
                    return r;
                if ((r = value_line(b, t, "source", &v.source)).ok()) return r;
                break;
            case 'f':
                if ((r = optional_line(b, t, "fw-enforced-policy", v.fw_enforced_policy)).ok()) return r;
                break;
            case 'v':
                // "vlans-enabled" also starts with "vlans"; the list needs its brace.
                if ((r = list_attribute(memo, t, e, "vlans", v.vlans)).ok()) return r;
                if ((r = flag_word(t, e, "vlans-enabled", v.vlans_enabled)).ok()) return r;
                break;
            case 't':
                if ((r = value_line(b, t, "translate-address", &v.translate_address)).ok()) return r;
                if ((r = value_line(b, t, "translate-port", &v.translate_port)).ok()) return r;
                break;
            case 'd':
                if ((r = trimmed_line(b, t, "destination", v.destination)).ok()) return r;
                if ((r = value_line(b, t, "description", &v.description)).ok()) return r;
                if ((r = flag_word(t, e, "disabled", v.disabled)).ok()) return r;
                break;
            case 'm':
                if ((r = value_line(b, t, "mask", &v.mask)).ok()) return r;
                break;
            case 'c':
                if ((r = optional_line(b, t, "creation-time", v.creation_time)).ok()) return r;
                break;
            case 'l':
                if ((r = optional_line(b, t, "last-modified-time", v.last_modified_time)).ok()) return r;
                break;
            case 'i':
                if ((r = value_line(b, t, "ip-protocol", &v.ip_protocol)).ok()) return r;
                break;
            case 'r':
                if ((r = list_attribute(memo, t, e, "rules", v.rules)).ok()) return r;
                break;
            default:
                break;
        }
    }
    // The fallbacks run in order: a nested block first, then a bare word list read with a null
    // target so its words are discarded, then a single line, whose result decides the item.
    if ((r = skip_block(b, t)).ok()) return r;
    if ((r = word_list(memo, t, e, nullptr)).ok()) return r;
    return drop_line(b, t);
}

}  // namespace

Step virtual_block(SkipMemo& memo, Cursor p, Cursor e, VirtualBlock& out) {
    Step r = keyword(ws0(p, e), e, "ltm virtual");
    if (!r.ok()) return r;
    // At least one whitespace character must follow "ltm virtual", so "ltm virtualX" fails here.
    if (!(r = ws1(r.at, e)).ok()) return r;
    std::string_view name;
    if (!(r = word(r.at, e, &name)).ok()) return r;
    const Cursor brace = ws0(r.at, e);
    if (!(r = keyword(brace, e, "{")).ok()) return r;
    const Body body = body_after(memo, brace, e);
    // many1 needs at least one body item; each item writes straight into `out`.
    r = many1(r.at, [&](Cursor x) { return virtual_item(body, x, out); });
    if (!r.ok()) return r;
    if (!(r = closing_brace(r.at, e)).ok()) return r;
    // The name is assigned last, after the closing brace, so after a failure `out` may hold body
    // fields but not the name.
    out.name = trim_value(name);
    return r;
}

}  // namespace detail

Outcome<VirtualBlock> virtual_block(std::string_view input) {
    return detail::read_block<VirtualBlock>(input, [](detail::SkipMemo& memo, detail::Cursor b, detail::Cursor e, VirtualBlock& out) {
        return detail::virtual_block(memo, b, e, out);
    });
}

}  // namespace lbconf::grammar
