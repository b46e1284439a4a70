// The four block grammars as the harnesses see them: where each block's views may
// point, what a grammar outcome may say about positions, and one traits type per
// block kind tying together its keyword, grammar, reader and place in the scan.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "grammar/scan.hpp"
#include "harness.hpp"
#include "records/from_blocks.hpp"
#include "records/ltm.hpp"
#include "text/unicode.hpp"

namespace fuzz {

namespace grammar = lbconf::grammar;
namespace records = lbconf::records;
namespace text = lbconf::text;

// A field of a block is empty, a view of the input, or (where the grammar fills one
// in before reading) its default text.
inline void check_view(std::string_view part, std::string_view input, const char* field,
                       std::string_view default_text = {}) {
    // A null, empty view stands for an absent field. A view anywhere in the input passes. Only a
    // non-empty default_text lets a view from outside the input through, and then only by equal
    // content. For example, a missing balancing mode filled in as a literal "round-robin" passes,
    // but an empty view pointing elsewhere fails.
    const bool ok = (part.data() == nullptr && part.empty()) || inside(part, input) ||
                    (!default_text.empty() && part == default_text);
    FUZZ_CHECK(ok, std::string("block field ") + field + " = " + shown(part) + " is no view of the input");
}

// An absent optional is accepted unchecked; a present one gets no default text.
inline void check_view(const std::optional<std::string_view>& part, std::string_view input, const char* field) {
    if (part) check_view(*part, input, field);
}

// Every item is checked under the same field name, with no default allowed.
inline void check_views(const grammar::Items<std::string_view>& parts, std::string_view input, const char* field) {
    for (auto part : parts) check_view(part, input, field);
}

inline void check_block(const grammar::PartitionBlock& b, std::string_view input) {
    check_view(b.name, input, "name");
    check_view(b.description, input, "description");
}

inline void check_block(const grammar::SnatPoolBlock& b, std::string_view input) {
    check_view(b.name, input, "name");
    check_view(b.partition, input, "partition");
    check_views(b.members, input, "members");
}

inline void check_block(const grammar::PoolBlock& b, std::string_view input) {
    check_view(b.name, input, "name");
    check_view(b.monitor, input, "monitor");
    check_view(b.description, input, "description");
    // These four fields are the only ones given a default text, so only they may hold text that is
    // not in the input.
    check_view(b.load_balancing_mode, input, "load_balancing_mode", "round-robin");
    for (const auto& m : b.members) {
        check_view(m.name, input, "member name");
        check_view(m.address, input, "member address");
        check_view(m.session, input, "member session");
        check_view(m.state, input, "member state");
        check_view(m.monitor, input, "member monitor", "default");
        check_view(m.fqdn_autopopulate, input, "member fqdn autopopulate", "disabled");
        check_view(m.fqdn_name, input, "member fqdn name", "none");
    }
}

inline void check_block(const grammar::VirtualBlock& b, std::string_view input) {
    // The initializer_list takes its element type from the first pair, so each of these twelve
    // fields must convert to the type of b.name. None may use a default text.
    for (auto [part, field] : {std::pair{b.name, "name"}, {b.destination, "destination"}, {b.pool, "pool"},
                               {b.description, "description"}, {b.partition, "partition"},
                               {b.ip_protocol, "ip_protocol"}, {b.mask, "mask"}, {b.source, "source"},
                               {b.translate_address, "translate_address"},
                               {b.translate_port, "translate_port"}, {b.snat_type, "snat_type"},
                               {b.snat_pool, "snat_pool"}})
        check_view(part, input, field);
    check_view(b.creation_time, input, "creation_time");
    check_view(b.last_modified_time, input, "last_modified_time");
    check_view(b.fw_enforced_policy, input, "fw_enforced_policy");
    for (const auto& p : b.profiles) {
        check_view(p.name, input, "profile name");
        check_view(p.context, input, "profile context");
    }
    check_views(b.vlans, input, "vlans");
    check_views(b.rules, input, "rules");
    check_views(b.security_log_profiles, input, "security_log_profiles");
    for (const auto& p : b.policies) check_view(p.name, input, "policy name");
}

// Every position an outcome reports lies in the input, and the views it holds end
// where the input ends.
template <class T>
void check_outcome(const grammar::Outcome<T>& out, std::string_view input) {
    // end is one past the last input byte, and a tail must end exactly there. With input "abc", a
    // rest viewing "c" passes, but one viewing "b" does not.
    const char* end = input.data() + input.size();
    switch (out.status) {
        case grammar::Status::Ok:
            FUZZ_CHECK(inside(out.rest, input) && out.rest.data() + out.rest.size() == end,
                       "the rest of an Ok outcome is no tail of the input");
            break;
        case grammar::Status::Error:
        case grammar::Status::Failure:
            FUZZ_CHECK(inside(out.error.input, input) && out.error.input.data() + out.error.input.size() == end,
                       "the error position is no tail of the input");
            break;
        case grammar::Status::Invalid:
            // An Invalid value only has to lie somewhere in the input, not reach its end, and must
            // come with a reason.
            FUZZ_CHECK(inside(out.invalid_value, input), "the invalid value is no view of the input");
            FUZZ_CHECK(!out.invalid_reason.empty(), "an Invalid outcome without a reason");
            break;
        // Incomplete has no position to check here, but it still falls under the message check
        // below.
        case grammar::Status::Incomplete:
            break;
    }
    // Every status other than Ok, Incomplete included, must give failure_text something to say.
    if (!out.ok()) FUZZ_CHECK(!grammar::failure_text(out).empty(), "a failed outcome without a message");
}

// ---- the four block kinds ----

struct PartitionKind {
    using Block = grammar::PartitionBlock;
    using Record = records::Partition;
    // The text searched backwards from a block's name to find where the block starts, with only
    // white space allowed between them.
    static constexpr std::string_view keyword = "auth partition";
    // parse runs the grammar alone, read goes straight from text to a record, and convert turns a
    // parsed block into a record. The harnesses require read to equal parse followed by convert.
    static grammar::Outcome<Block> parse(std::string_view s) { return grammar::partition_block(s); }
    // The null default lets read(s) and read(s, arena) share one function; check_arena_reading
    // passes a real arena.
    static records::Result<Record> read(std::string_view s, text::TextArena* arena = nullptr) {
        return records::read_partition(s, arena);
    }
    static records::Result<Record> convert(const Block& b) { return records::partition_from_block(b); }
    // The result is a reference into ltm, so it is only good while that configuration lives.
    // blocks gives the same kind's list from one scan batch.
    static const records::List<Record>& found(const records::LTM& ltm) { return ltm.partitions; }
    static const std::vector<Block>& blocks(const grammar::LtmBlocks& b) { return b.partitions; }
};

struct SnatPoolKind {
    using Block = grammar::SnatPoolBlock;
    using Record = records::SnatPool;
    static constexpr std::string_view keyword = "ltm snatpool";
    static grammar::Outcome<Block> parse(std::string_view s) { return grammar::snat_pool_block(s); }
    static records::Result<Record> read(std::string_view s, text::TextArena* arena = nullptr) {
        return records::read_snat_pool(s, arena);
    }
    static records::Result<Record> convert(const Block& b) { return records::snat_pool_from_block(b); }
    static const records::List<Record>& found(const records::LTM& ltm) { return ltm.snat_pools; }
    static const std::vector<Block>& blocks(const grammar::LtmBlocks& b) { return b.snat_pools; }
};

struct PoolKind {
    using Block = grammar::PoolBlock;
    using Record = records::Pool;
    static constexpr std::string_view keyword = "ltm pool";
    static grammar::Outcome<Block> parse(std::string_view s) { return grammar::pool_block(s); }
    static records::Result<Record> read(std::string_view s, text::TextArena* arena = nullptr) {
        return records::read_pool(s, arena);
    }
    static records::Result<Record> convert(const Block& b) { return records::pool_from_block(b); }
    static const records::List<Record>& found(const records::LTM& ltm) { return ltm.pools; }
    static const std::vector<Block>& blocks(const grammar::LtmBlocks& b) { return b.pools; }
};

// In both LTM and LtmBlocks this kind's list is named virtual_servers, not after the keyword.
struct VirtualKind {
    using Block = grammar::VirtualBlock;
    using Record = records::Virtual;
    static constexpr std::string_view keyword = "ltm virtual";
    static grammar::Outcome<Block> parse(std::string_view s) { return grammar::virtual_block(s); }
    static records::Result<Record> read(std::string_view s, text::TextArena* arena = nullptr) {
        return records::read_virtual(s, arena);
    }
    static records::Result<Record> convert(const Block& b) { return records::virtual_from_block(b); }
    static const records::List<Record>& found(const records::LTM& ltm) { return ltm.virtual_servers; }
    static const std::vector<Block>& blocks(const grammar::LtmBlocks& b) { return b.virtual_servers; }
};

// What every configuration read must give: a failure with a message, or a
// configuration with a partition named exactly Common.
inline void check_configuration(records::Result<records::LTM>& ltm) {
    // A refusal is acceptable only if it explains itself.
    if (!ltm.ok()) {
        FUZZ_CHECK(!ltm.error().empty(), "a configuration failure without a message");
        return;
    }
    bool common = false;
    // The match is exact and case-sensitive, so "common" or a padded name does not count. Once a
    // match is found, the flag stays set for the rest of the loop.
    for (const auto& p : ltm.value().partitions) common = common || p.name == "Common";
    FUZZ_CHECK(common, "the configuration has no partition named Common");
}

template <class Result>
std::string error_of(const Result& r) {
    // A successful result stands as "(ok)" so that it can be compared and shown alongside error
    // messages.
    return r.ok() ? std::string("(ok)") : r.error();
}

}  // namespace fuzz
