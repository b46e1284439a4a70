// CSV export: a header line naming the written fields and one record line, driven by
// the record's description.  Lists and nested records cannot be flattened, so a
// record that would write one is refused.
#pragma once

#include <string>

#include "records/description.hpp"
#include "records/result.hpp"

namespace lbconf::formats {
namespace detail {

void append_csv_field(std::string& out, std::string_view value);
void end_csv_line(std::string& out, std::size_t line_start, std::size_t fields);

template <class M>
void append_csv_value(std::string& out, const M& value) {
    using records::Kind;
    constexpr Kind kind = records::kind_of<M>;
    if constexpr (kind == Kind::Text)
        append_csv_field(out, value);
    else if constexpr (kind == Kind::Path)
        append_csv_field(out, value.val);
    else if constexpr (kind == Kind::OptionalText)
        append_csv_field(out, *value);  // an absent value is always left out
    else if constexpr (kind == Kind::U16)
        out += std::to_string(value);
    else if constexpr (kind == Kind::Bool)
        out += value ? "true" : "false";
}

// The name a refusal gives to a value that is not a plain value, or nullptr.
template <class M>
const char* container_name() {
    using records::Kind;
    constexpr Kind kind = records::kind_of<M>;
    if constexpr (kind == Kind::Record)
        return records::Description<M>::name;
    else if constexpr (kind == Kind::TextList || kind == Kind::RecordList || kind == Kind::PairList)
        return "sequence";
    else
        return nullptr;
}

}  // namespace detail

template <records::Described R>
records::Result<std::string> to_csv(const R& record) {
    std::string out;
    const char* refused = nullptr;
    std::size_t fields = 0;
    records::any_field<R>([&](const auto& f) {
        if (f.omitted(record)) return false;
        if (fields++ > 0) out += ',';
        detail::append_csv_field(out, f.key);
        refused = detail::container_name<typename std::decay_t<decltype(f)>::Member>();
        return refused != nullptr;
    });
    if (refused != nullptr)
        return records::Failed{std::string("CSV write error: cannot serialize ") + refused +
                           " container inside struct when writing headers from structs"};
    detail::end_csv_line(out, 0, fields);
    const std::size_t line_start = out.size();
    std::size_t values = 0;
    records::for_each_field<R>([&](const auto& f) {
        if (f.omitted(record)) return;
        if (values++ > 0) out += ',';
        detail::append_csv_value(out, f.get(record));
    });
    detail::end_csv_line(out, line_start, values);
    return out;
}

}  // namespace lbconf::formats
