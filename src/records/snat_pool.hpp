// SNAT pools (`ltm snatpool`): a named list of translation addresses.
#pragma once

#include "records/description.hpp"

namespace lbconf::records {

struct SnatPool {
    LtmPath name;
    List<Text> members;
    Text partition;
    friend bool operator==(const SnatPool&, const SnatPool&) = default;
};

template <>
struct Description<SnatPool> {
    static constexpr const char* name = "SnatPool";
    // Unlike Pool, members here take the never predicate rather than no_items, and partition takes
    // no_text with an empty default instead of a Common default.
    static constexpr auto fields = std::tuple{
        field(&SnatPool::name, "name", "name", never, required),
        field(&SnatPool::members, "members", "members", never, empty),
        field(&SnatPool::partition, "partition", "partition", no_text, empty),
    };
};

}  // namespace lbconf::records
