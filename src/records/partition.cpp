#include "records/partition.hpp"

namespace lbconf::records {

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

}  // namespace lbconf::records
