// YAML text of records and records from YAML text, for every described record.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "records/description.hpp"
#include "records/result.hpp"
#include "formats/yaml_reader.hpp"
#include "formats/yaml_writer.hpp"

namespace lbconf::formats {

// One block-style document without start or end markers, ending with a line
// break: keys in declared order, fields the record leaves out omitted.
template <records::Described R>
std::string to_yaml(const R& record) {
    detail::YamlOut out;
    detail::write_record(out, record);
    return std::move(out).take();
}

// The record that the text's one document describes, as a map or in sequence
// form; otherwise the message naming what is wrong and where.
template <records::Described R>
records::Result<R> from_yaml(std::string_view text) {
    detail::YamlReader reader(text);
    R record{};
    detail::YamlEvent root;
    if (reader.start() && reader.next(root) && detail::read_record(reader, root, record) && reader.finish())
        return record;
    reader.check_rest();
    return records::Failed{std::move(reader).take_message()};
}

}  // namespace lbconf::formats
