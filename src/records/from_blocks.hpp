// Records from the blocks the grammars parsed: the texts the records keep are copied
// out of the configuration text, the longer ones into `arena` when one is given
// (which must then outlive the records; see text::Text::in_arena).  Only the
// readers of configuration text use these, so the record headers themselves do not
// depend on the grammar.
#pragma once

#include "grammar/partition.hpp"
#include "grammar/pool.hpp"
#include "grammar/snat_pool.hpp"
#include "grammar/virtual_server.hpp"
#include "records/partition.hpp"
#include "records/pool.hpp"
#include "records/result.hpp"
#include "records/snat_pool.hpp"
#include "records/virtual_server.hpp"

namespace lbconf::records {

Partition partition_from_block(const grammar::PartitionBlock& block, text::TextArena* arena = nullptr);
SnatPool snat_pool_from_block(const grammar::SnatPoolBlock& block, text::TextArena* arena = nullptr);

// The member settings a reading made lately (see records/box.hpp).
using MemberSettingsMemo = RecentSettings<MemberSettings>;

// Virtual servers' settings are shared through `memo` when it and `arena` are given.
using VirtualSettingsMemo = RecentSettings<VirtualSettings>;
Virtual virtual_from_block(const grammar::VirtualBlock& block, text::TextArena* arena = nullptr,
                           VirtualSettingsMemo* memo = nullptr);

// Fails when the pool's or a member's path has no name part.  Members' settings are
// shared through `memo` when it and `arena` are given.
Result<Pool> pool_from_block(const grammar::PoolBlock& block, text::TextArena* arena = nullptr,
                             MemberSettingsMemo* memo = nullptr);

}  // namespace lbconf::records
