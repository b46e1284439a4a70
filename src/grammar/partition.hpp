// Grammars of the `auth partition` and `ltm snatpool` blocks.  The partition grammar
// is strict: a body line it does not know ends the body, and the block then fails at
// its brace.  A SNAT pool steps over lines and nested blocks it does not know.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "grammar/lexical.hpp"

namespace lbconf::grammar {

struct PartitionBlock {
    std::string_view name;         // the header's name, as written
    std::string_view description;  // verbatim, quotes and trailing blanks kept
    std::uint16_t default_route_domain = 0;
};

struct SnatPoolBlock {
    std::string_view name;       // trimmed
    std::string_view partition;  // verbatim
    std::vector<std::string_view> members;
};

// Error, or Invalid when a default-route-domain value is no 16-bit number.
Outcome<PartitionBlock> partition_block(std::string_view input);

// Error, or Incomplete when the text ends inside the keyword or where a brace is due.
Outcome<SnatPoolBlock> snat_pool_block(std::string_view input);

namespace detail {

// The value that made a grammar answer Invalid, and why.
struct BadNumber {
    std::string_view value;
    std::string_view reason;
};

// `out` is written only when the block is read whole.
Res partition_block(Memo& memo, Pos p, Pos e, PartitionBlock& out, BadNumber& bad);
Res snat_pool_block(Memo& memo, Pos p, Pos e, SnatPoolBlock& out);

}  // namespace detail
}  // namespace lbconf::grammar
