// A whole configuration: its partitions, virtual servers, pools and SNAT pools.
#pragma once

#include "records/partition.hpp"
#include "records/pool.hpp"
#include "records/result.hpp"
#include "records/snat_pool.hpp"
#include "records/virtual_server.hpp"

namespace lbconf::records {

struct LTM {
    List<Partition> partitions;
    List<Virtual> virtual_servers;
    List<Pool> pools;
    List<SnatPool> snat_pools;
    friend bool operator==(const LTM&, const LTM&) = default;
};

template <>
struct Description<LTM> {
    static constexpr const char* name = "LTM";
    static constexpr auto fields = std::tuple{
        field(&LTM::partitions, "partitions", "partitions", never, required),
        field(&LTM::virtual_servers, "virtual_servers", "virtual_servers", never, required),
        field(&LTM::pools, "pools", "pools", never, required),
        field(&LTM::snat_pools, "snat_pools", "snat_pools", never, required),
    };
};

// Each reads one block (or a whole configuration) from configuration text; text
// after the block is ignored.  A failure carries the message the caller sees.  With
// an arena, the record's longer texts are kept in it, and the arena must outlive the
// record and every text moved out of it (copies are independent).
Result<Partition> read_partition(std::string_view input, text::TextArena* arena = nullptr);
Result<SnatPool> read_snat_pool(std::string_view input, text::TextArena* arena = nullptr);
Result<Pool> read_pool(std::string_view input, text::TextArena* arena = nullptr);
Result<Virtual> read_virtual(std::string_view input, text::TextArena* arena = nullptr);
Result<LTM> read_configuration(std::string_view input, text::TextArena* arena = nullptr);

}  // namespace lbconf::records
