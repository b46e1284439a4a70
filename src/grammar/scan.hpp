// The scan of a whole configuration text: every `ltm virtual`, `ltm pool`,
// `ltm snatpool` and `auth partition` block in text order; everything else is
// stepped over.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "grammar/skipping.hpp"
#include "grammar/partition.hpp"
#include "grammar/snat_pool.hpp"
#include "grammar/pool.hpp"
#include "grammar/virtual_server.hpp"

namespace lbconf::grammar {

struct LtmBlocks {
    std::vector<PartitionBlock> partitions;
    std::vector<VirtualBlock> virtual_servers;
    std::vector<PoolBlock> pools;
    std::vector<SnatPoolBlock> snat_pools;

    std::size_t size() const noexcept {
        return partitions.size() + virtual_servers.size() + pools.size() + snat_pools.size();
    }
    // Drops the blocks; the lists keep their storage.
    void clear() noexcept {
        partitions.clear();
        virtual_servers.clear();
        pools.clear();
        snat_pools.clear();
    }
};

// Receives the blocks in batches: whenever `batch_size` blocks have been found or the
// batch covers an eighth of the text, and once at the end; each list in text order.  The blocks borrow from the text and
// are dropped after the call, so a caller that converts them at once never holds
// the blocks of the whole text.  Batches, rather than single blocks, let the caller
// build the records of one kind together, which keeps each kind's records close in
// memory for the passes that later walk them list by list.
class BlockSink {
public:
    virtual void receive(const LtmBlocks& batch) = 0;

protected:
    ~BlockSink() = default;
};

// What a scan that hands its blocks to a sink returns besides the remaining text.
struct Scanned {};

// Ok for every text, except Invalid for a partition whose default-route-domain is no
// 16-bit number (the sink may have received batches by then).  When no partition
// named exactly "Common" was found, one comes last.  The remaining text is empty
// unless the text ends in a cut-off `ltm snatpool` block or a beginning of its
// keyword, which is left unread.
Outcome<Scanned> scan_configuration(std::string_view input, BlockSink& sink, std::size_t batch_size = 512);

}  // namespace lbconf::grammar
