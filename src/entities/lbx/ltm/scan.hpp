// The scan of a whole configuration text: every `ltm virtual`, `ltm pool`,
// `ltm snatpool` and `auth partition` block in text order; everything else is
// stepped over.
#pragma once

#include <string_view>
#include <vector>

#include "entities/lbx/ltm/parse.hpp"
#include "entities/lbx/ltm/partition.hpp"
#include "entities/lbx/ltm/pool_grammar.hpp"
#include "entities/lbx/ltm/virtual_grammar.hpp"

namespace lbconf::grammar {

struct LtmBlocks {
    std::vector<PartitionBlock> partitions;
    std::vector<VirtualBlock> virtual_servers;
    std::vector<PoolBlock> pools;
    std::vector<SnatPoolBlock> snat_pools;
};

// Ok for every text, except Invalid for a partition whose default-route-domain is no
// 16-bit number.  A partition named exactly "Common" is appended when none is found.
// The remaining text is empty unless the text ends in a cut-off `ltm snatpool` block
// or a beginning of its keyword, which is left unread.
Outcome<LtmBlocks> scan_configuration(std::string_view input);

}  // namespace lbconf::grammar
