#include "records/from_blocks.hpp"

namespace lbconf::records {
namespace {

std::optional<Text> owned(std::optional<std::string_view> s) {
    if (!s) return std::nullopt;
    return Text(*s);
}

std::vector<Text> owned(const std::vector<std::string_view>& list) {
    return {list.begin(), list.end()};
}

Result<PoolMember> member_from_block(const grammar::PoolMemberBlock& block) {
    auto parts = match_path(block.name);
    if (!parts) return Failed{"pool member path " + text::quoted_debug(block.name) + " has no name part"};
    // The member's name is its path from the name part on, so members that differ
    // only in route domain or port stay apart (10.0.0.1:8080, 10.0.0.1:8443).
    std::string_view name = block.name.substr(static_cast<std::size_t>(parts->name.data() - block.name.data()));
    PoolMember m;
    m.name = LtmPath{Text(name)};  // a matched path holds no White_Space: nothing to trim
    m.destination = Text(block.address.empty() ? block.fqdn_name : block.address);
    m.priority_group = block.priority_group;
    m.session = Text(block.session);
    m.state = Text(block.state);
    m.fqdn = MemberFqdn{Text(block.fqdn_autopopulate), Text(block.fqdn_name)};
    m.monitor = Text(block.monitor);
    m.ratio = block.ratio;
    return m;
}

}  // namespace

Partition partition_from_block(const grammar::PartitionBlock& block) {
    return {Text(block.name), block.default_route_domain, Text(block.description)};
}

SnatPool snat_pool_from_block(const grammar::SnatPoolBlock& block) {
    SnatPool pool{LtmPath::from_text(block.name), {}, {}};
    pool.members.reserve(block.members.size());
    for (std::string_view m : block.members) pool.members.emplace_back(m);
    // The partition line counts only for a name that carries a partition itself.
    if (!block.partition.empty() && match_path(pool.name.val).value_or(PathParts{}).partition)
        pool.partition = Text(block.partition);
    return pool;
}

Result<Pool> pool_from_block(const grammar::PoolBlock& block) {
    auto parts = match_path(block.name);
    if (!parts) return Failed{"pool path " + text::quoted_debug(block.name) + " has no name part"};
    Pool pool;
    pool.name = LtmPath{Text(parts->name)};  // matched: no White_Space to trim
    pool.partition = Text(parts->partition.value_or("Common"));
    pool.monitor = Text(block.monitor);
    pool.description = Text(block.description);
    pool.min_active_members = block.min_active_members;
    pool.lb_mode = Text(block.load_balancing_mode);
    pool.members.reserve(block.members.size());
    for (const auto& member : block.members) {
        Result<PoolMember> m = member_from_block(member);
        if (!m.ok()) return Failed{m.error()};
        pool.members.push_back(std::move(m).value());
    }
    return pool;
}

Virtual virtual_from_block(const grammar::VirtualBlock& b) {
    Virtual v;
    v.name = LtmPath::from_text(b.name);
    v.destination = LtmPath{Text(b.destination)};
    v.description = b.description;
    v.partition = b.partition;
    v.ip_protocol = b.ip_protocol;
    v.creation_time = owned(b.creation_time);
    v.last_modified_time = owned(b.last_modified_time);
    v.profiles.reserve(b.profiles.size());
    for (const auto& p : b.profiles) v.profiles.push_back({Text(p.name), owned(p.context)});
    v.mask = b.mask;
    v.pool = LtmPath{Text(b.pool)};
    v.snat = {Text(b.snat_type), Text(b.snat_pool)};
    v.translate_address = b.translate_address;
    v.translate_port = b.translate_port;
    v.vlans = owned(b.vlans);
    v.vlans_enabled = b.vlans_enabled;
    v.source = b.source;
    v.disabled = b.disabled;
    v.rules = owned(b.rules);
    v.policies.reserve(b.policies.size());
    for (const auto& p : b.policies) v.policies.emplace_back(p.name, std::vector<Text>{});
    v.fw_enforced_policy = owned(b.fw_enforced_policy);
    v.security_log_profiles = owned(b.security_log_profiles);
    return v;
}

}  // namespace lbconf::records
