#include "records/virtual_server.hpp"

namespace lbconf::records {
namespace {

std::optional<Text> owned(std::optional<std::string_view> s) {
    if (!s) return std::nullopt;
    return Text(*s);
}

std::vector<Text> owned(const std::vector<std::string_view>& list) {
    return {list.begin(), list.end()};
}

}  // namespace

void set_virtual_name(Virtual& v, std::string_view text) {
    v.name = LtmPath::from_text(text);
    v.partition = path_partition(v.name.val).value_or("");
}

void set_virtual_destination(Virtual& v, std::string_view text) { v.destination = LtmPath::from_text(text); }

void set_virtual_pool(Virtual& v, std::string_view text) { v.pool = LtmPath::from_text(text); }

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
