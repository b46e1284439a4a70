// Grammar of the `ltm virtual` block.  Lines and nested blocks that the grammar does
// not know are read and dropped.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "grammar/skipping.hpp"

namespace lbconf::grammar {

struct ProfileEntry {
    std::string_view name;                    // as written
    std::optional<std::string_view> context;  // the entry's last `context` line
};

struct PolicyEntry {
    std::string_view name;
};

struct VirtualBlock {
    std::string_view name, destination, pool;  // trimmed
    std::string_view description, partition, ip_protocol, mask, source, translate_address,
        translate_port;  // verbatim
    std::optional<std::string_view> creation_time, last_modified_time, fw_enforced_policy;
    Items<ProfileEntry> profiles;
    std::string_view snat_type, snat_pool;  // source-address-translation
    Items<std::string_view> vlans, rules, security_log_profiles;
    Items<PolicyEntry> policies;
    bool disabled = false, vlans_enabled = false;
};

Outcome<VirtualBlock> virtual_block(std::string_view input);

namespace detail {

// Fills `out`, which holds a default block, in place; after a failure it holds
// whatever the body had read.
Step virtual_block(SkipMemo& memo, Cursor p, Cursor e, VirtualBlock& out);

}  // namespace detail
}  // namespace lbconf::grammar
