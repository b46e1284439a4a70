// JSON text of records and records from JSON text, for every described record.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "records/description.hpp"
#include "records/result.hpp"
#include "formats/json_reader.hpp"
#include "formats/json_writer.hpp"

namespace lbconf::formats {

// The compact JSON text of the record written into the caller's buffer from its
// `cur` on; `cur` ends just after the text.
template <records::Described R>
void write_json(const R& record, JsonBuffer& buffer) {
    detail::JsonOut out(buffer);
    detail::write_record(out, record);
}

// Compact JSON: keys in declared order, fields the record leaves out omitted,
// no white space.
template <records::Described R>
std::string to_json(const R& record) {
    detail::JsonStringBuffer buffer;
    write_json(record, buffer);
    return std::move(buffer).take();
}

// The record that the whole text describes, as a map or in sequence form, with
// only white space after it; otherwise the message naming what is wrong and where.
template <records::Described R>
records::Result<R> from_json(std::string_view text) {
    detail::JsonReader reader(text);
    R record{};
    if (detail::read_record(reader, record) && reader.finish()) return record;
    return records::Failed{std::move(reader).take_message()};
}

}  // namespace lbconf::formats
