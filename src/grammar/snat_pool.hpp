// Grammar of the `ltm snatpool` block: its members and partition lines; other lines
// and nested blocks are stepped over.  The text may end inside the keyword or where a
// brace is due, which asks for more text (Incomplete).
#pragma once

#include <string_view>
#include <vector>

#include "grammar/skipping.hpp"

namespace lbconf::grammar {

struct SnatPoolBlock {
    std::string_view name;       // trimmed
    std::string_view partition;  // verbatim
    Items<std::string_view> members;
};

// Error, or Incomplete when the text ends inside the keyword or where a brace is due.
Outcome<SnatPoolBlock> snat_pool_block(std::string_view input);

namespace detail {

Step snat_pool_block(SkipMemo& memo, Cursor p, Cursor e, SnatPoolBlock& out);

}  // namespace detail
}  // namespace lbconf::grammar
