#include "entities/lbx/ltm/ltm_record.hpp"

#include "entities/lbx/ltm/scan.hpp"

namespace lbconf::ltm {
namespace {

// A grammar outcome converted into a record; a grammar failure becomes its text.
template <class T>
Result<T> as_result(T value) { return value; }
template <class T>
Result<T> as_result(Result<T> value) { return value; }

template <class Block, class Convert>
auto parse_then(grammar::Outcome<Block> outcome, Convert convert) {
    using Out = decltype(as_result(convert(outcome.value)));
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

namespace {

// Converts each block as the scan finds it, so the parsed blocks never pile up next
// to the records.  The first conversion that fails is kept; later blocks are ignored.
class Converter final : public grammar::ScanSink {
public:
    LTM ltm;
    std::optional<std::string> error;

    void partition(const grammar::PartitionBlock& b) override { ltm.partitions.push_back(partition_from_block(b)); }
    void virtual_server(const grammar::VirtualBlock& b) override {
        ltm.virtual_servers.push_back(virtual_from_block(b));
    }
    void pool(const grammar::PoolBlock& b) override {
        if (error) return;
        Result<Pool> pool = pool_from_block(b);
        if (pool.ok())
            ltm.pools.push_back(std::move(pool).value());
        else
            error = pool.error();
    }
    void snat_pool(const grammar::SnatPoolBlock& b) override { ltm.snat_pools.push_back(snat_pool_from_block(b)); }
};

}  // namespace

Result<LTM> read_configuration(std::string_view input) {
    Converter converter;
    grammar::Outcome<grammar::Scanned> scanned = grammar::scan_configuration(input, converter);
    if (!scanned.ok()) return Failed{grammar::failure_text(scanned)};
    if (converter.error) return Failed{std::move(*converter.error)};
    return std::move(converter.ltm);
}

}  // namespace lbconf::ltm
