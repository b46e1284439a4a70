// Grammar of the `auth partition` block.  It is strict: a body line it does not know
// ends the body, and the block then fails at its brace.
#pragma once

#include <cstdint>
#include <string_view>

#include "grammar/skipping.hpp"

namespace lbconf::grammar {

struct PartitionBlock {
    std::string_view name;         // the header's name, as written
    std::string_view description;  // verbatim, quotes and trailing blanks kept
    std::uint16_t default_route_domain = 0;
};

// Error, or Invalid when a default-route-domain value is no 16-bit number.
Outcome<PartitionBlock> partition_block(std::string_view input);

namespace detail {

// The value that made a grammar answer Invalid, and why.
struct BadNumber {
    std::string_view value;
    std::string_view reason;
};

// `out` is written only when the block is read whole.
Step partition_block(SkipMemo& memo, Cursor p, Cursor e, PartitionBlock& out, BadNumber& bad);

}  // namespace detail
}  // namespace lbconf::grammar
