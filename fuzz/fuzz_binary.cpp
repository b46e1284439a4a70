// The binary state reader of every record type (the pickles' format) on arbitrary
// bytes, the type and the state's version picked by the input's first byte (see
// RecordTypes: its index, plus kRecordTypes for version 1).  The rest is
// read twice: as a whole state, which any change of the bytes makes fail its header
// or checksum check, and as a body behind a valid header and checksum, so that the
// fuzzer reaches the body checks.  Any bytes: no crash, no allocation beyond the
// input's records, a refusal with a message.  What the body reader accepts is written
// again, and that state reads back to an equal record and is written the same way.
#include "formats/binary.hpp"
#include "harness.hpp"

namespace {

namespace formats = lbconf::formats;

template <class R>
std::string state_around(std::uint8_t version, std::string_view body) {
    std::string state(formats::kStateMagic, 4);
    state += static_cast<char>(version);
    state += static_cast<char>(formats::StateKind<R>::value);
    const std::uint64_t sum = formats::state_checksum(formats::StateKind<R>::value, body);
    for (int i = 0; i < 8; ++i) state += static_cast<char>((sum >> (8 * i)) & 0xFF);
    return state + std::string(body);
}

template <class R>
void check_state(std::uint8_t version, std::string_view input) {
    auto whole = formats::from_state<R>(input);
    FUZZ_CHECK(whole.ok() || !whole.error().empty(), "a state was refused without a message");

    auto record = formats::from_state<R>(state_around<R>(version, input));
    if (!record.ok()) {
        FUZZ_CHECK(record.error().starts_with("the state is damaged: "),
                   "a body behind a valid header was refused for something else: " + record.error());
        return;
    }
    fuzz::check_arena_reading(record, [&](lbconf::text::TextArena* arena) {
        return formats::read_body<R>({version, input}, arena);
    });
    const std::string written = formats::to_state(record.value());
    auto again = formats::from_state<R>(written);
    FUZZ_CHECK(again.ok(), "a written state does not read back: " + again.error());
    FUZZ_CHECK(again.value() == record.value(), "a written state reads back as another record");
    FUZZ_CHECK(formats::to_state(again.value()) == written, "a record read back is written differently");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view body = fuzz::as_text(data + 1, size - 1);
    const std::uint8_t version = (data[0] / fuzz::kRecordTypes) % 2 == 0 ? formats::kStateVersion : 1;
    fuzz::with_record_type(data[0], [&](auto type) { check_state<decltype(type)>(version, body); });
    return 0;
}
