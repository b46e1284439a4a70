// The writer/reader round trips every record must survive: what any reader (or the
// configuration grammar) produced is written by each format's writer, read back by
// that format's reader, and gives the same text again and the same JSON text.
// Instantiated once, in round_trip.cpp, for every type of RecordTypes, so that each
// harness does not compile the three formats again.
#pragma once

#include <string>

#include "harness.hpp"

namespace fuzz {

// The record written as JSON, YAML and TOML and read back by the same format: the
// reader accepts the writer's text, writing again gives the same text, and the record
// read back has the JSON text of the original, so no value is lost or changed.
template <class R>
void check_round_trips(const R& record);

// The record's JSON text, for messages.
template <class R>
std::string json_of(const R& record);

}  // namespace fuzz
