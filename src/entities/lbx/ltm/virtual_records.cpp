/*
 * Turns parsed virtual-server blocks, whose fields are views into the configuration text, into
 * Virtual records that own copies of every text. It also sets a record's name, destination or pool
 * from a single text. The name goes through LtmPath::from_text in both paths, while
 * virtual_from_block wraps the destination and pool as they stand.
 */
#include "entities/lbx/ltm/virtual_records.hpp"

namespace lbconf::ltm {
namespace {

// An absent view stays absent; a present one is copied, an empty view included.
std::optional<std::string> owned(std::optional<std::string_view> s) {
    if (!s) return std::nullopt;
    return std::string(*s);
}

// Copies each view into its own string, keeping the list's order.
std::vector<std::string> owned(const std::vector<std::string_view>& list) {
    return {list.begin(), list.end()};
}

}  // namespace

// The partition is taken from the new name, so the two stay in step; it is the empty string when
// path_partition finds none.
void set_virtual_name(Virtual& v, std::string_view text) {
    v.name = LtmPath::from_text(text);
    v.partition = std::string(path_partition(v.name.val).value_or(""));
}

void set_virtual_destination(Virtual& v, std::string_view text) { v.destination = LtmPath::from_text(text); }

void set_virtual_pool(Virtual& v, std::string_view text) { v.pool = LtmPath::from_text(text); }

// Here the partition comes from the block as parsed, not from the name.
Virtual virtual_from_block(const grammar::VirtualBlock& b) {
    Virtual v;
    v.name = LtmPath::from_text(b.name);
    v.destination = LtmPath{std::string(b.destination)};
    v.description = std::string(b.description);
    v.partition = std::string(b.partition);
    v.ip_protocol = std::string(b.ip_protocol);
    v.creation_time = owned(b.creation_time);
    v.last_modified_time = owned(b.last_modified_time);
    v.profiles.reserve(b.profiles.size());
    for (const auto& p : b.profiles) v.profiles.push_back({std::string(p.name), owned(p.context)});
    v.mask = std::string(b.mask);
    v.pool = LtmPath{std::string(b.pool)};
    v.snat = {std::string(b.snat_type), std::string(b.snat_pool)};
    v.translate_address = std::string(b.translate_address);
    v.translate_port = std::string(b.translate_port);
    v.vlans = owned(b.vlans);
    v.vlans_enabled = b.vlans_enabled;
    v.source = std::string(b.source);
    v.disabled = b.disabled;
    v.rules = owned(b.rules);
    v.policies.reserve(b.policies.size());
    // Only each policy's name is carried over; its list of texts starts empty.
    for (const auto& p : b.policies) v.policies.emplace_back(std::string(p.name), std::vector<std::string>{});
    v.fw_enforced_policy = owned(b.fw_enforced_policy);
    v.security_log_profiles = owned(b.security_log_profiles);
    return v;
}

}  // namespace lbconf::ltm
