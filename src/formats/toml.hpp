// TOML text of records and records from TOML text, for every described record.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "records/description.hpp"
#include "records/result.hpp"
#include "formats/toml_doc.hpp"
#include "formats/toml_reader.hpp"
#include "formats/toml_writer.hpp"

namespace lbconf::formats {

// The record as the root table: plain values first, then sub-tables and arrays of
// tables; the text ends with a line break.
template <records::Described R>
std::string to_toml(const R& record) {
    detail::TomlOut out;
    detail::write_toml_table(out, record);
    return std::move(out).take();
}

// The record that the document's root table describes; otherwise the framed
// message naming what is wrong and where.
template <records::Described R>
records::Result<R> from_toml(std::string_view text) {
    // Most texts take the fast parser, which keeps no source positions.  Anything
    // it does not know, and every failure, is read again by the full parser, whose
    // document can place a message.
    {
        detail::TomlDoc doc;
        if (detail::parse_fast(text, doc)) {
            detail::TomlReader reader(doc);
            R record{};
            if (detail::read_record(reader, 0, record)) return record;
        }
    }
    detail::TomlDoc doc;
    std::string message;
    if (!detail::parse_full(text, doc, message)) return records::Failed{std::move(message)};
    detail::TomlReader reader(doc);
    R record{};
    if (detail::read_record(reader, 0, record)) return record;
    return records::Failed{std::move(reader).take_message()};
}

}  // namespace lbconf::formats
