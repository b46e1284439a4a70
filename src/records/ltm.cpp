#include "records/ltm.hpp"

#include "grammar/scan.hpp"
#include "records/from_blocks.hpp"

namespace lbconf::records {
namespace {

// A grammar outcome converted into a record; a grammar failure becomes its text.
template <class T>
Result<T> as_result(T value) { return value; }
template <class T>
Result<T> as_result(Result<T> value) { return value; }

// The block `parse()` reads, converted; its lists lie in an arena of their own while
// they are read, as in a whole configuration's scan.
template <class Parse, class Convert>
auto parse_then(Parse parse, Convert convert) {
    text::TextArena scratch;
    auto outcome = [&] {
        const text::ListArenaScope reading(&scratch);
        return parse();
    }();
    using Out = decltype(as_result(convert(outcome.value)));
    if (!outcome.ok()) return Out(Failed{grammar::failure_text(outcome)});
    return as_result(convert(outcome.value));
}

}  // namespace

Result<Partition> read_partition(std::string_view input, text::TextArena* arena) {
    return parse_then([&] { return grammar::partition_block(input); },
                      [&](const auto& b) { return partition_from_block(b, arena); });
}

Result<SnatPool> read_snat_pool(std::string_view input, text::TextArena* arena) {
    return parse_then([&] { return grammar::snat_pool_block(input); },
                      [&](const auto& b) { return snat_pool_from_block(b, arena); });
}

Result<Pool> read_pool(std::string_view input, text::TextArena* arena) {
    MemberSettingsMemo memo;
    return parse_then([&] { return grammar::pool_block(input); },
                      [&](const auto& b) { return pool_from_block(b, arena, &memo); });
}

Result<Virtual> read_virtual(std::string_view input, text::TextArena* arena) {
    VirtualSettingsMemo memo;
    return parse_then([&] { return grammar::virtual_block(input); },
                      [&](const auto& b) { return virtual_from_block(b, arena, &memo); });
}

namespace {

// Converts the blocks batch by batch while the scan goes on, so the blocks of the
// whole text never pile up next to the records.  The first conversion that fails is
// kept and nothing after it is converted.
class Converter final : public grammar::BlockSink {
public:
    explicit Converter(text::TextArena* arena) : arena_(arena) {}

    LTM ltm;
    std::optional<std::string> error;

    void receive(const grammar::LtmBlocks& batch) override {
        if (error) return;
        for (const auto& b : batch.partitions) ltm.partitions.push_back(partition_from_block(b, arena_));
        for (const auto& b : batch.virtual_servers)
            ltm.virtual_servers.push_back(virtual_from_block(b, arena_, &virtual_memo_));
        for (const auto& b : batch.pools) {
            if (error) break;
            Result<Pool> pool = pool_from_block(b, arena_, &memo_);
            if (pool.ok())
                ltm.pools.push_back(std::move(pool).value());
            else
                error = pool.error();
        }
        for (const auto& b : batch.snat_pools) ltm.snat_pools.push_back(snat_pool_from_block(b, arena_));
    }

private:
    text::TextArena* arena_;
    MemberSettingsMemo memo_;
    VirtualSettingsMemo virtual_memo_;
};

}  // namespace

Result<LTM> read_configuration(std::string_view input, text::TextArena* arena) {
    // Sharing recurring texts pays for its table (16 kB, cleared for every reading)
    // only in texts long enough for names to recur many times.
    constexpr std::size_t kShareFrom = std::size_t{256} << 10;
    if (arena != nullptr && input.size() >= kShareFrom) arena->share_repeats();
    Converter converter(arena);
    grammar::Outcome<grammar::Scanned> scanned = grammar::scan_configuration(input, converter);
    if (!scanned.ok()) return Failed{grammar::failure_text(scanned)};
    if (converter.error) return Failed{std::move(*converter.error)};
    return std::move(converter.ltm);
}

}  // namespace lbconf::records
