// Administrative partitions (`auth partition`).
#pragma once

#include "records/description.hpp"

namespace lbconf::records {

struct Partition {
    Text name;
    // The default route domain, serialised under "default-route-domain"; a missing key reads as 0,
    // and output always writes it, 0 included.
    std::uint16_t rd = 0;
    Text description;
    friend bool operator==(const Partition&, const Partition&) = default;
};

template <>
struct Description<Partition> {
    static constexpr const char* name = "Partition";
    // Only the name is required; a description that text::is_blank finds blank is left out of
    // output, and a missing one reads as empty text.
    static constexpr auto fields = std::tuple{
        field(&Partition::name, "name", "name", never, required),
        field(&Partition::rd, "rd", "default-route-domain", never, empty),
        field(&Partition::description, "description", "description", blank, empty),
    };
};

}  // namespace lbconf::records
