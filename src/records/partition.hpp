// Administrative partitions and SNAT pools.
#pragma once

#include "records/description.hpp"
#include "grammar/partition.hpp"

namespace lbconf::records {

struct Partition {
    Text name;
    std::uint16_t rd = 0;
    Text description;
    friend bool operator==(const Partition&, const Partition&) = default;
};

template <>
struct Description<Partition> {
    static constexpr const char* name = "Partition";
    static constexpr auto fields = std::tuple{
        field(&Partition::name, "name", "name", never, required),
        field(&Partition::rd, "rd", "default-route-domain", never, empty),
        field(&Partition::description, "description", "description", blank, empty),
    };
};

struct SnatPool {
    LtmPath name;
    std::vector<Text> members;
    Text partition;
    friend bool operator==(const SnatPool&, const SnatPool&) = default;
};

template <>
struct Description<SnatPool> {
    static constexpr const char* name = "SnatPool";
    static constexpr auto fields = std::tuple{
        field(&SnatPool::name, "name", "name", never, required),
        field(&SnatPool::members, "members", "members", never, empty),
        field(&SnatPool::partition, "partition", "partition", no_text, empty),
    };
};

Partition partition_from_block(const grammar::PartitionBlock& block);
SnatPool snat_pool_from_block(const grammar::SnatPoolBlock& block);

}  // namespace lbconf::records
