// One format's reader on arbitrary text, the record type picked by the input's first
// byte (see RecordTypes).  Any bytes: no crash, and a refusal carries a message.
// Well-formed UTF-8 (all the Python binding passes): what the reader accepts is
// written by every format's writer and read back to the same text and record
// (round_trip.hpp).
#pragma once

#include "round_trip.hpp"

namespace fuzz {

// Calls check(record) for the record read, when the reader accepts the text.
template <class F, class Check>
void check_format_input(const std::uint8_t* data, std::size_t size, Check&& check) {
    if (size == 0) return;
    const std::string_view text = as_text(data + 1, size - 1);
    with_record_type(data[0], [&](auto type) {
        using R = decltype(type);
        auto record = F::template read<R>(text);
        if (!record.ok()) {
            FUZZ_CHECK(!record.error().empty(), std::string(F::name) + " reader refused without a message");
            return;
        }
        if (!valid_utf8(text)) return;
        check_round_trips(record.value());
        check(text, record.value());
    });
}

template <class F>
void check_format_input(const std::uint8_t* data, std::size_t size) {
    check_format_input<F>(data, size, [](std::string_view, const auto&) {});
}

}  // namespace fuzz
