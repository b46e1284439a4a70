#include "records/from_blocks.hpp"

namespace lbconf::records {
namespace {

// Makes the texts of one conversion, in the arena when there is one.  With `shared`,
// for texts that name an object many records name (a monitor, a profile, a VLAN, a
// rule, a partition) or hold one of few values: their bytes may be shared with an
// equal text of the same reading (see TextArena::share_repeats).
struct Texts {
    text::TextArena* arena;
    bool shared = false;

    Text operator()(std::string_view s) const {
        return shared ? Text::in_arena_shared(s, arena) : Text::in_arena(s, arena);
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

bool same_settings(const MemberSettings& s, const grammar::PoolMemberBlock& b) noexcept {
    return s.session.view() == b.session && s.state.view() == b.state && s.monitor.view() == b.monitor &&
           s.fqdn.autopopulate.view() == b.fqdn_autopopulate && s.fqdn.name.view() == b.fqdn_name;
}

// The settings of the member read from `block`: none of their own when they are the
// defaults, shared with an equal member of the same reading when `memo` has one.
Box<MemberSettings> settings_of(const grammar::PoolMemberBlock& block, const Texts& keep, const Texts& names,
                                MemberSettingsMemo* memo) {
    static const MemberSettings defaults{};
    if (same_settings(defaults, block)) return {};
    // Compared before any text is made: most members find their settings here.
    auto same = [&](const MemberSettings& s) { return same_settings(s, block); };
    if (memo != nullptr)
        if (const MemberSettings* equal = memo->find(same)) return Box<MemberSettings>::shared(equal);
    MemberSettings made{keep(block.session), keep(block.state),
                        MemberFqdn{keep(block.fqdn_autopopulate), keep(block.fqdn_name)}, names(block.monitor)};
    return Box<MemberSettings>::kept(std::move(made), memo, keep.arena);
}

// Appends the member read from `block` to `members`, moved there once; the failure
// when its path has no name part.
std::optional<Failed> add_member(const grammar::PoolMemberBlock& block, const Texts& keep, const Texts& names,
                                 MemberSettingsMemo* memo, List<PoolMember>& members) {
    auto parts = match_path(block.name);
    if (!parts) return Failed{"pool member path " + text::quoted_debug(block.name) + " has no name part"};
    // The member's name is its path from the name part on, so members that differ
    // only in route domain or port stay apart (10.0.0.1:8080, 10.0.0.1:8443).
    std::string_view name = block.name.substr(static_cast<std::size_t>(parts->name.data() - block.name.data()));
    members.push_back(PoolMember{
        LtmPath{keep(name)},  // a matched path holds no White_Space: nothing to trim
        keep(block.address.empty() ? block.fqdn_name : block.address), settings_of(block, keep, names, memo),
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

Result<Pool> pool_from_block(const grammar::PoolBlock& block, text::TextArena* arena, MemberSettingsMemo* memo) {
    const Texts keep{arena};
    const Texts names{arena, true};
    auto parts = match_path(block.name);
    if (!parts) return Failed{"pool path " + text::quoted_debug(block.name) + " has no name part"};
    Pool pool;
    pool.name = LtmPath{keep(parts->name)};  // matched: no White_Space to trim
    pool.partition = names(parts->partition.value_or("Common"));
    pool.monitor = names(block.monitor);
    pool.description = keep(block.description);
    pool.min_active_members = block.min_active_members;
    pool.lb_mode = names(block.load_balancing_mode);
    text::reserve_in(pool.members, block.members.size(), arena);
    for (const auto& member : block.members)
        if (std::optional<Failed> failed = add_member(member, keep, names, memo, pool.members)) return std::move(*failed);
    return pool;
}

Virtual virtual_from_block(const grammar::VirtualBlock& b, text::TextArena* arena, VirtualSettingsMemo* memo) {
    const Texts keep{arena};
    const Texts names{arena, true};
    Virtual v;
    v.name = LtmPath{keep(text::trim(b.name))};
    v.destination = LtmPath{keep(b.destination)};
    v.description = keep(b.description);
    v.partition = names(b.partition);
    v.creation_time = keep(b.creation_time);
    v.last_modified_time = keep(b.last_modified_time);
    text::reserve_in(v.profiles, b.profiles.size(), arena);
    for (const auto& p : b.profiles) v.profiles.push_back({names(p.name), names(p.context)});
    v.pool = LtmPath{keep(b.pool)};
    v.snat = {names(b.snat_type), names(b.snat_pool)};
    v.settings = Box<VirtualSettings>::kept(
        {names(b.ip_protocol), names(b.mask), names(b.translate_address), names(b.translate_port)}, memo, arena);
    v.vlans = names(b.vlans);
    v.vlans_enabled = b.vlans_enabled;
    v.source = names(b.source);
    v.disabled = b.disabled;
    v.rules = names(b.rules);
    text::reserve_in(v.policies, b.policies.size(), arena);
    for (const auto& p : b.policies) v.policies.emplace_back(keep(p.name), List<Text>{});
    v.fw_enforced_policy = names(b.fw_enforced_policy);
    v.security_log_profiles = names(b.security_log_profiles);
    return v;
}

}  // namespace lbconf::records
