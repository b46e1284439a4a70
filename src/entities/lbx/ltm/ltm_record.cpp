/*
 * Turns grammar blocks into records. Each read_ function runs one grammar entry point on the input
 * and passes the resulting block to its *_from_block converter through parse_then. A grammar
 * failure becomes Failed carrying failure_text. read_configuration scans the whole text and
 * converts each list of blocks in turn.
 */
#include "entities/lbx/ltm/ltm_record.hpp"

#include "entities/lbx/ltm/scan.hpp"

namespace lbconf::ltm {
namespace {

// A grammar outcome converted into a record; a grammar failure becomes its text.
template <class T>
Result<T> as_result(T value) { return value; }
// A converter that already returns a Result passes through unchanged, so both overloads yield
// Result<T>.
template <class T>
Result<T> as_result(Result<T> value) { return value; }

template <class Block, class Convert>
auto parse_then(grammar::Outcome<Block> outcome, Convert convert) {
    using Out = decltype(as_result(convert(outcome.value)));
    // Out comes from the converter's return type, so the failure branch and the success branch
    // return the same type.
    if (!outcome.ok()) return Out(Failed{grammar::failure_text(outcome)});
    return as_result(convert(outcome.value));
}

}  // namespace

Result<Partition> read_partition(std::string_view input) {
    return parse_then(grammar::partition_block(input), partition_from_block);
}

Result<SnatPool> read_snat_pool(std::string_view input) {
    return parse_then(grammar::snat_pool_block(input), snat_pool_from_block);
}

Result<Pool> read_pool(std::string_view input) { return parse_then(grammar::pool_block(input), pool_from_block); }

Result<Virtual> read_virtual(std::string_view input) {
    return parse_then(grammar::virtual_block(input), virtual_from_block);
}

Result<LTM> read_configuration(std::string_view input) {
    return parse_then(grammar::scan_configuration(input), [](const grammar::LtmBlocks& blocks) -> Result<LTM> {
        LTM ltm;
        ltm.partitions.reserve(blocks.partitions.size());
        for (const auto& b : blocks.partitions) ltm.partitions.push_back(partition_from_block(b));
        ltm.virtual_servers.reserve(blocks.virtual_servers.size());
        for (const auto& b : blocks.virtual_servers) ltm.virtual_servers.push_back(virtual_from_block(b));
        ltm.pools.reserve(blocks.pools.size());
        // Pool conversion is the only one checked here; the first pool that fails ends the whole
        // reading with its error.
        for (const auto& b : blocks.pools) {
            Result<Pool> pool = pool_from_block(b);
            if (!pool.ok()) return Failed{pool.error()};
            ltm.pools.push_back(std::move(pool).value());
        }
        ltm.snat_pools.reserve(blocks.snat_pools.size());
        for (const auto& b : blocks.snat_pools) ltm.snat_pools.push_back(snat_pool_from_block(b));
        return ltm;
    });
}

}  // namespace lbconf::ltm
