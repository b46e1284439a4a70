/*
 * Runs one block kind's grammar, block reader and whole-configuration reader on the same text and
 * cross-checks them in stages. The grammar outcome and its views are checked first. Then the
 * reader's record must match the converted block, or carry the grammar's failure text. Only
 * well-formed UTF-8 goes on to read_configuration, whose result must follow the block reader's
 * verdict and, on success, begin K's list with the same record.
 */
#include "block_harness.hpp"

#include "blocks.hpp"
#include "round_trip.hpp"

namespace fuzz {

template <class K>
void check_block_text(std::string_view input) {
    const auto outcome = K::parse(input);
    check_outcome(outcome, input);
    if (outcome.ok()) check_block(outcome.value, input);

    records::Result<typename K::Record> record = K::read(input);
    check_arena_reading(record, [&](lbconf::text::TextArena* arena) { return K::read(input, arena); });
    if (outcome.ok()) {
        auto converted = K::convert(outcome.value);
        // error_of turns success into "(ok)", so one equality compares both the outcome and any
        // message; two successes still need the value comparison below.
        FUZZ_CHECK(record.ok() == converted.ok() && error_of(record) == error_of(converted),
                   "the reader and the grammar's block disagree: " + error_of(record));
        if (record.ok()) FUZZ_CHECK(record.value() == converted.value(), "the reader's record differs");
    } else {
        FUZZ_CHECK(!record.ok() && record.error() == grammar::failure_text(outcome),
                   "the reader does not pass on the grammar's failure: " + error_of(record));
    }
    if (!valid_utf8(input)) return;

    auto ltm = records::read_configuration(input);
    check_configuration(ltm);
    check_arena_reading(ltm, [&](lbconf::text::TextArena* arena) { return records::read_configuration(input, arena); });
    if (outcome.status == grammar::Status::Invalid) {
        // A refused value refuses the whole configuration.
        FUZZ_CHECK(!ltm.ok() && ltm.error() == record.error(),
                   "the scan took a block its grammar refuses: " + error_of(ltm));
    }
    if (!outcome.ok()) return;
    // A block that parses but fails conversion must also sink the whole configuration, since the
    // scan converts the same block.
    if (!record.ok()) {
        FUZZ_CHECK(!ltm.ok(), "the scan converted a block its reader cannot: " + record.error());
        return;
    }
    check_round_trips(record.value());
    // The scan tries the same grammar at the same place first, so it must find the
    // same block; it fails only for a reason found elsewhere in the text.
    if (ltm.ok()) {
        const auto& found = K::found(ltm.value());
        FUZZ_CHECK(!found.empty(), "the scan missed the block its grammar reads");
        FUZZ_CHECK(found.front() == record.value(),
                   "the scan's first block differs from the constructor's\nconstructor: " +
                       shown(json_of(record.value())) + "\nscan:        " + shown(json_of(found.front())));
    }
}

template void check_block_text<PartitionKind>(std::string_view);
template void check_block_text<SnatPoolKind>(std::string_view);
template void check_block_text<PoolKind>(std::string_view);
template void check_block_text<VirtualKind>(std::string_view);

}  // namespace fuzz
