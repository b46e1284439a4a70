// The whole-configuration scan on arbitrary text.  Any bytes: no crash, every block
// a view of the input, the lists in text order, positions inside the input, and the
// same blocks whatever the batch size.  Well-formed UTF-8 (all the Python binding
// passes): read_configuration agrees with the scan, always has a partition named
// Common, the blocks it found read the same through their own constructors (which
// start with a fresh memo where the scan shares one), and the configuration survives
// every format's round trip.
#include "blocks.hpp"
#include "round_trip.hpp"

namespace {

using namespace fuzz;

// How many blocks of each kind are read again through their constructor: each such
// read walks the rest of the text once more.
constexpr std::size_t kRereadPerKind = 8;

// Where the block whose name is `name` starts: the keyword right before the name,
// with only white space between.  Nothing when the text does not show that.
std::optional<std::string_view> block_text(std::string_view input, std::string_view keyword, std::string_view name) {
    if (!inside(name, input) || name.data() == nullptr) return std::nullopt;
    const auto at = static_cast<std::size_t>(name.data() - input.data());
    const auto k = input.substr(0, at).rfind(keyword);
    if (k == std::string_view::npos) return std::nullopt;
    const auto gap = input.substr(k + keyword.size(), at - k - keyword.size());
    if (!lbconf::text::is_blank(gap)) return std::nullopt;
    return input.substr(k);
}

class Collect final : public grammar::BlockSink {
public:
    Collect(std::string_view input, bool reread) : input_(input), reread_(reread) {}

    records::LTM ltm;
    std::optional<std::string> error;  // the first pool that cannot be converted
    bool common_added = false;

    void receive(const grammar::LtmBlocks& batch) override {
        FUZZ_CHECK(!common_added, "a batch after the one that added Common");
        for (const auto& b : batch.partitions) {
            if (!inside(b.name, input_) || b.name.data() == nullptr) {
                // The partition the scan adds when the text has no Common: the last one.
                FUZZ_CHECK(b.name == "Common" && b.description.empty() && b.default_route_domain == 0 &&
                               &b == &batch.partitions.back(),
                           "a partition that is no view of the input: " + shown(b.name));
                common_added = true;
            } else {
                check_block(b, input_);
                FUZZ_CHECK(b.name.data() > last_[0], "partitions out of text order");
                last_[0] = b.name.data();
                if (reread_) reread<PartitionKind>(b, 0);
            }
            ltm.partitions.push_back(records::partition_from_block(b));
        }
        for (const auto& b : batch.virtual_servers) {
            check_block(b, input_);
            ordered(b.name, 1, "virtual servers");
            if (reread_) reread<VirtualKind>(b, 1);
            ltm.virtual_servers.push_back(records::virtual_from_block(b));
        }
        for (const auto& b : batch.pools) {
            check_block(b, input_);
            ordered(b.name, 2, "pools");
            if (reread_) reread<PoolKind>(b, 2);
            auto pool = records::pool_from_block(b);
            if (pool.ok())
                ltm.pools.push_back(std::move(pool).value());
            else if (!error)
                error = pool.error();
        }
        for (const auto& b : batch.snat_pools) {
            check_block(b, input_);
            ordered(b.name, 3, "SNAT pools");
            if (reread_) reread<SnatPoolKind>(b, 3);
            ltm.snat_pools.push_back(records::snat_pool_from_block(b));
        }
    }

private:
    void ordered(std::string_view name, int kind, const char* what) {
        FUZZ_CHECK(name.data() > last_[kind], std::string(what) + " out of text order");
        last_[kind] = name.data();
    }

    // The block read again from its start with the kind's own constructor: the same
    // views of the same text, so the same record.
    template <class K>
    void reread(const typename K::Block& block, int kind) {
        if (rereads_[kind]++ >= kRereadPerKind) return;
        const auto text = block_text(input_, K::keyword, block.name);
        if (!text) return;
        auto again = K::parse(*text);
        FUZZ_CHECK(again.ok(), "a block the scan found fails its constructor: " +
                                   grammar::failure_text(again) + "\nblock text: " + shown(text->substr(0, 200)));
        auto mine = K::convert(block);
        auto theirs = K::convert(again.value);
        FUZZ_CHECK(mine.ok() == theirs.ok(), "the scan's block and the constructor's convert differently");
        if (mine.ok())
            FUZZ_CHECK(mine.value() == theirs.value(),
                       "the constructor reads the block differently\nscan:        " + shown(json_of(mine.value())) +
                           "\nconstructor: " + shown(json_of(theirs.value())));
    }

    std::string_view input_;
    bool reread_;
    const char* last_[4] = {nullptr, nullptr, nullptr, nullptr};
    std::size_t rereads_[4] = {0, 0, 0, 0};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = as_text(data, size);
    const bool utf8 = valid_utf8(input);

    Collect one(input, utf8);
    const auto scanned = grammar::scan_configuration(input, one, 1);
    check_outcome(scanned, input);
    FUZZ_CHECK(scanned.status == grammar::Status::Ok || scanned.status == grammar::Status::Invalid,
               "the scan failed other than by an invalid value");

    Collect batched(input, false);
    const auto scanned_batched = grammar::scan_configuration(input, batched);
    FUZZ_CHECK(scanned_batched.status == scanned.status && scanned_batched.rest == scanned.rest,
               "the batch size changed the outcome of the scan");
    if (scanned.ok()) {
        FUZZ_CHECK(one.common_added == batched.common_added, "the batch size changed the Common partition");
        FUZZ_CHECK(one.ltm == batched.ltm, "the batch size changed the configuration");
        FUZZ_CHECK(one.error == batched.error, "the batch size changed the failing pool");
        // What is left unread is a cut-off `ltm snatpool` block at the very end.
        if (!scanned.rest.empty())
            FUZZ_CHECK(scanned.rest.find("ltm snatpool") == 0 ||
                           std::string_view("ltm snatpool").starts_with(scanned.rest),
                       "the scan left text unread: " + shown(scanned.rest.substr(0, 100)));
    }
    if (!utf8) return 0;

    auto ltm = lbconf::records::read_configuration(input);
    check_configuration(ltm);
    fuzz::check_arena_reading(
        ltm, [&](lbconf::text::TextArena* arena) { return lbconf::records::read_configuration(input, arena); });
    if (!scanned.ok()) {
        FUZZ_CHECK(!ltm.ok() && ltm.error() == grammar::failure_text(scanned),
                   "read_configuration does not pass on the scan's failure: " + error_of(ltm));
        return 0;
    }
    if (one.error) {
        FUZZ_CHECK(!ltm.ok() && ltm.error() == *one.error,
                   "read_configuration does not report the pool it cannot convert: " + error_of(ltm));
        return 0;
    }
    FUZZ_CHECK(ltm.ok(), "read_configuration failed where the scan and conversions did not: " + ltm.error());
    FUZZ_CHECK(ltm.value() == one.ltm, "read_configuration differs from the scan's blocks");
    check_round_trips(ltm.value());
    return 0;
}
