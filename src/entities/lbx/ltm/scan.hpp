// The scan of a whole configuration text: every `ltm virtual`, `ltm pool`,
// `ltm snatpool` and `auth partition` block in text order; everything else is
// stepped over.
#pragma once

#include <string_view>

#include "entities/lbx/ltm/parse.hpp"
#include "entities/lbx/ltm/partition.hpp"
#include "entities/lbx/ltm/pool_grammar.hpp"
#include "entities/lbx/ltm/virtual_grammar.hpp"

namespace lbconf::grammar {

// Receives each block as the scan finds it, in text order.  The block borrows from
// the text and lives only for the call, so a caller that converts blocks as they
// come never holds them all at once.
class ScanSink {
public:
    virtual void partition(const PartitionBlock& block) = 0;
    virtual void virtual_server(const VirtualBlock& block) = 0;
    virtual void pool(const PoolBlock& block) = 0;
    virtual void snat_pool(const SnatPoolBlock& block) = 0;

protected:
    ~ScanSink() = default;
};

// What a scan that hands its blocks to a sink returns besides the remaining text.
struct Scanned {};

// Ok for every text, except Invalid for a partition whose default-route-domain is no
// 16-bit number.  When no partition named exactly "Common" was found, one reaches the
// sink last.  The remaining text is empty unless the text ends in a cut-off
// `ltm snatpool` block or a beginning of its keyword, which is left unread.
Outcome<Scanned> scan_configuration(std::string_view input, ScanSink& sink);

}  // namespace lbconf::grammar
