// One format's reader on arbitrary text, the record type picked by the input's first
// byte (see RecordTypes).  Any bytes: no crash, and a refusal carries a message.
// Well-formed UTF-8 (all the Python binding passes): what the reader accepts is
// written by every format's writer and read back to the same text and record
// (round_trip.hpp).  TOML has two parsers: a fast one for the forms the writer and
// most hand-written documents use, and the full one (toml++) for everything else
// and for messages; whatever the fast parser reads, the full one must read into the
// same record.  Instantiated once, in format_harness.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

struct Json;
struct Yaml;
struct Toml;

template <class F>
void check_format_input(const std::uint8_t* data, std::size_t size);

}  // namespace fuzz
