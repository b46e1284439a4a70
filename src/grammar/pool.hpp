// Grammar of the `ltm pool` block and of the entries of its `members` block.  Lines
// and single-word nested blocks that the grammar does not know are read and dropped.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "grammar/chunked_list.hpp"
#include "grammar/skipping.hpp"

namespace lbconf::grammar {

struct PoolMemberBlock {
    std::string_view name, address, session, state;  // name trimmed, the rest verbatim
    std::string_view monitor = "default";
    std::uint16_t priority_group = 0, ratio = 1;
    std::string_view fqdn_autopopulate = "disabled", fqdn_name = "none";
};

struct PoolBlock {
    std::string_view name, monitor, description;  // name trimmed, the rest verbatim
    std::string_view load_balancing_mode = "round-robin";
    std::uint16_t min_active_members = 0;
    ChunkedList<PoolMemberBlock> members;
};

Outcome<PoolBlock> pool_block(std::string_view input);
Outcome<PoolMemberBlock> pool_member_block(std::string_view input);

namespace detail {

// Both fill `out`, which holds a default block, in place; after a failure it holds
// whatever the body had read.
Step pool_block(SkipMemo& memo, Cursor p, Cursor e, PoolBlock& out);
Step pool_member_block(SkipMemo& memo, Cursor p, Cursor e, PoolMemberBlock& out);

}  // namespace detail
}  // namespace lbconf::grammar
