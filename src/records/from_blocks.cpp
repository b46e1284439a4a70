#include "records/from_blocks.hpp"

namespace lbconf::records {
namespace {

// Makes the texts of one conversion, in the arena when there is one.
struct Texts {
    text::TextArena* arena;

    Text operator()(std::string_view s) const { return Text::in_arena(s, arena); }
    // A text that names an object many records name (a monitor, a profile, a VLAN, a
    // rule, a partition) or holds one of few values: its bytes may be shared with an
    // equal text of the same reading (see TextArena::share_repeats).
    Text shared(std::string_view s) const { return Text::in_arena_shared(s, arena); }
    std::optional<Text> shared(std::optional<std::string_view> s) const {
        if (!s) return std::nullopt;
        return shared(*s);
    }
    List<Text> shared(const grammar::Items<std::string_view>& list) const {
        List<Text> out;
        text::reserve_in(out, list.size(), arena);
        for (std::string_view s : list) out.push_back(shared(s));
        return out;
    }
    std::optional<Text> operator()(std::optional<std::string_view> s) const {
        if (!s) return std::nullopt;
        return (*this)(*s);
    }
    List<Text> operator()(const grammar::Items<std::string_view>& list) const {
        List<Text> out;
        text::reserve_in(out, list.size(), arena);
        for (std::string_view s : list) out.push_back((*this)(s));
        return out;
    }
};

// Appends the member read from `block` to `members`, moved there once; the failure
// when its path has no name part.
std::optional<Failed> add_member(const grammar::PoolMemberBlock& block, const Texts& keep,
                                 List<PoolMember>& members) {
    auto parts = match_path(block.name);
    if (!parts) return Failed{"pool member path " + text::quoted_debug(block.name) + " has no name part"};
    // The member's name is its path from the name part on, so members that differ
    // only in route domain or port stay apart (10.0.0.1:8080, 10.0.0.1:8443).
    std::string_view name = block.name.substr(static_cast<std::size_t>(parts->name.data() - block.name.data()));
    members.push_back(PoolMember{
        LtmPath{keep(name)},  // a matched path holds no White_Space: nothing to trim
        keep(block.address.empty() ? block.fqdn_name : block.address), keep(block.session), keep(block.state),
        MemberFqdn{keep(block.fqdn_autopopulate), keep(block.fqdn_name)}, keep.shared(block.monitor),
        block.priority_group, block.ratio});
    return std::nullopt;
}

}  // namespace

Partition partition_from_block(const grammar::PartitionBlock& block, text::TextArena* arena) {
    const Texts keep{arena};
    return {keep(block.name), block.default_route_domain, keep(block.description)};
}

SnatPool snat_pool_from_block(const grammar::SnatPoolBlock& block, text::TextArena* arena) {
    const Texts keep{arena};
    SnatPool pool{LtmPath{keep(text::trim(block.name))}, {}, {}};
    text::reserve_in(pool.members, block.members.size(), arena);
    for (std::string_view m : block.members) pool.members.push_back(keep(m));
    // The partition line counts only for a name that carries a partition itself.
    if (!block.partition.empty() && match_path(pool.name.val).value_or(PathParts{}).partition)
        pool.partition = keep(block.partition);
    return pool;
}

Result<Pool> pool_from_block(const grammar::PoolBlock& block, text::TextArena* arena) {
    const Texts keep{arena};
    auto parts = match_path(block.name);
    if (!parts) return Failed{"pool path " + text::quoted_debug(block.name) + " has no name part"};
    Pool pool;
    pool.name = LtmPath{keep(parts->name)};  // matched: no White_Space to trim
    pool.partition = keep.shared(parts->partition.value_or("Common"));
    pool.monitor = keep.shared(block.monitor);
    pool.description = keep(block.description);
    pool.min_active_members = block.min_active_members;
    pool.lb_mode = keep.shared(block.load_balancing_mode);
    text::reserve_in(pool.members, block.members.size(), arena);
    for (const auto& member : block.members)
        if (std::optional<Failed> failed = add_member(member, keep, pool.members)) return std::move(*failed);
    return pool;
}

Virtual virtual_from_block(const grammar::VirtualBlock& b, text::TextArena* arena) {
    const Texts keep{arena};
    Virtual v;
    v.name = LtmPath{keep(text::trim(b.name))};
    v.destination = LtmPath{keep(b.destination)};
    v.description = keep(b.description);
    v.partition = keep.shared(b.partition);
    v.ip_protocol = keep.shared(b.ip_protocol);
    v.creation_time = keep(b.creation_time);
    v.last_modified_time = keep(b.last_modified_time);
    text::reserve_in(v.profiles, b.profiles.size(), arena);
    for (const auto& p : b.profiles) v.profiles.push_back({keep.shared(p.name), keep.shared(p.context)});
    v.mask = keep.shared(b.mask);
    v.pool = LtmPath{keep(b.pool)};
    v.snat = {keep.shared(b.snat_type), keep.shared(b.snat_pool)};
    v.translate_address = keep.shared(b.translate_address);
    v.translate_port = keep.shared(b.translate_port);
    v.vlans = keep.shared(b.vlans);
    v.vlans_enabled = b.vlans_enabled;
    v.source = keep.shared(b.source);
    v.disabled = b.disabled;
    v.rules = keep.shared(b.rules);
    text::reserve_in(v.policies, b.policies.size(), arena);
    for (const auto& p : b.policies) v.policies.emplace_back(keep(p.name), List<Text>{});
    v.fw_enforced_policy = keep.shared(b.fw_enforced_policy);
    v.security_log_profiles = keep.shared(b.security_log_profiles);
    return v;
}

}  // namespace lbconf::records
