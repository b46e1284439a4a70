#include "grammar/scan.hpp"

#include <algorithm>

namespace lbconf::grammar {

namespace {

constexpr std::string_view kSnatKeyword = "ltm snatpool";

// Runs grammar(block) on a new block at the end of `list`, where a block that is
// found stays without being moved; a failed attempt is removed again.
template <class Block, class Grammar>
detail::Step read_into(std::vector<Block>& list, Grammar&& grammar) {
    Block& block = list.emplace_back();
    const detail::Step r = grammar(block);
    if (!r.ok()) list.pop_back();
    return r;
}

}  // namespace

Outcome<Scanned> scan_configuration(std::string_view input, BlockSink& sink, std::size_t batch_size) {
    using namespace detail;
    input = without_bom(input);
    const Cursor begin = input.data(), e = begin + input.size();
    SkipMemo memo(begin, e);
    bool has_common = false;
    // The blocks' lists lie in `scratch` while they are read, which is emptied after
    // each batch; the conversion that receives a batch takes its storage elsewhere.
    text::TextArena scratch;
    const text::ListArenaScope reading(&scratch);
    LtmBlocks batch;
    const auto hand_over = [&] {
        {
            const text::ListArenaScope converting(nullptr);
            sink.receive(batch);
        }
        batch.clear();
        scratch.reset();
    };
    // A batch ends after `batch_size` blocks, or once it covers an eighth of the
    // text, so that in a short text the blocks do not all wait together either.
    const std::size_t batch_span = input.size() / 8;
    Cursor batch_from = begin;
    // Hands the batch over once it is full.
    const auto found = [&](Cursor block_end) {
        if (batch.size() < batch_size && static_cast<std::size_t>(block_end - batch_from) < batch_span) return;
        batch_from = block_end;
        hand_over();
    };

    // Each item tries, in order: the four block grammars, a skipped single-word block,
    // a skipped brace list, the rest of the line.  Every grammar begins by skipping
    // whitespace and then compares its keyword, so a grammar whose keyword is not at
    // `t` fails there at once; it is only run when its keyword is present.
    Cursor p = ws0(begin, e);
    for (;;) {
        const Cursor t = ws0(p, e);
        const auto left = static_cast<std::size_t>(e - t);
        // The end of the text, or a beginning of the snat-pool keyword cut off by it:
        // the snat-pool grammar asks for more text, which ends the scan here.
        if (left < kSnatKeyword.size() && std::equal(t, e, kSnatKeyword.begin())) break;

        if (*t == 'l') {
            if (starts_with(t, e, "ltm virtual")) {
                const Step r = read_into(batch.virtual_servers,
                                        [&](VirtualBlock& v) { return virtual_block(memo, t, e, v); });
                if (r.ok()) {
                    found(r.at);
                    p = r.at;
                    continue;
                }
            } else if (starts_with(t, e, "ltm pool")) {
                const Step r = read_into(batch.pools, [&](PoolBlock& b) { return pool_block(memo, t, e, b); });
                if (r.ok()) {
                    found(r.at);
                    p = r.at;
                    continue;
                }
            } else if (starts_with(t, e, kSnatKeyword)) {
                const Step r = read_into(batch.snat_pools,
                                        [&](SnatPoolBlock& b) { return snat_pool_block(memo, t, e, b); });
                if (r.ok()) {
                    found(r.at);
                    p = r.at;
                    continue;
                }
                if (r.status == Status::Incomplete) break;
            }
        } else if (*t == 'a' && starts_with(t, e, "auth partition")) {
            PartitionBlock partition;
            BadNumber bad;
            const Step r = partition_block(memo, t, e, partition, bad);
            if (r.ok()) {
                has_common = has_common || partition.name == "Common";
                batch.partitions.push_back(partition);
                found(r.at);
                p = r.at;
                continue;
            }
            if (r.status == Status::Invalid) {
                Outcome<Scanned> out;
                out.status = Status::Invalid;
                out.invalid_value = bad.value;
                out.invalid_reason = bad.reason;
                return out;
            }
        }

        // Most lines here are the lines of blocks whose header has more than one word
        // (`ltm node /T/n1 {`), stepped over one by one: when the first word is not
        // followed by a brace, neither a single-word block nor a brace list starts at
        // `t`, and the rest of the line is found from the word's end.
        const Cursor word_end = find_any<' ', '\t', '\r', '\n'>(t, e);
        const Cursor after_word = ws0(word_end, e);
        if (*t != '{' && (after_word == e || *after_word != '{')) {
            p = find_any<'\r', '\n'>(word_end, e);
            continue;
        }
        Step r = line_block(memo, t, e, nullptr);
        if (!r.ok() && *t == '{') r = word_list(memo, t, e, nullptr);
        if (!r.ok()) r = rest_of_line(t, e);  // never fails: `t` holds a non-blank byte
        p = r.at;
    }

    p = ws0(p, e);
    if (!has_common) batch.partitions.push_back(PartitionBlock{"Common", "", 0});
    hand_over();
    return outcome_of(ok_at(p), e, Scanned{});
}

}  // namespace lbconf::grammar
