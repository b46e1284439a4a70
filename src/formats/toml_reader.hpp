// Reads a described record out of a parsed TOML document.  The root table is the
// record; a nested record is a table or, in sequence form, an array of its values
// in declared order.  Keys that name no field are never visited.
//
// Every step returns false on a data problem.  When the document carries source
// regions the reader frames the message there; otherwise it only reports failure
// and the caller reads the text again with the full parser to get the message.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/description.hpp"
#include "formats/data_errors.hpp"
#include "formats/record_fields.hpp"
#include "formats/toml_doc.hpp"

namespace lbconf::formats::detail {

class TomlReader {
public:
    explicit TomlReader(const TomlDoc& doc) noexcept : doc_(doc) {}

    const TomlNode& operator[](TomlIndex i) const { return doc_[i]; }

    // The data errors of data_errors.hpp, placed at the node: the value found, the
    // array of the wrong length, or the table that lacks a key (line 1, column 1
    // for the root).
    bool invalid_type(TomlIndex node, std::string_view wanted);
    bool invalid_u16(TomlIndex node);
    bool invalid_length(TomlIndex node, std::size_t n, std::string_view wanted);
    bool missing(TomlIndex table, std::string_view key);

    std::string take_message() && { return std::move(message_); }

private:
    bool fail(TomlIndex node, std::string_view message);

    const TomlDoc& doc_;
    std::string message_;
};

template <records::Described R>
bool read_record(TomlReader& rd, TomlIndex node, R& r);

inline bool read_value(TomlReader& rd, TomlIndex n, records::Text& v) {
    if (rd[n].type != TomlType::String) return rd.invalid_type(n, data_errors::want_text);
    v.assign(rd[n].text);
    return true;
}

inline bool read_value(TomlReader& rd, TomlIndex n, records::LtmPath& v) { return read_value(rd, n, v.val); }

// TOML has no null: a present optional text is a string.
inline bool read_value(TomlReader& rd, TomlIndex n, std::optional<records::Text>& v) {
    if (rd[n].type != TomlType::String) return rd.invalid_type(n, data_errors::want_text);
    v.emplace(rd[n].text);
    return true;
}

inline bool read_value(TomlReader& rd, TomlIndex n, std::uint16_t& v) {
    if (rd[n].type != TomlType::Integer) return rd.invalid_type(n, data_errors::want_u16);
    const std::int64_t i = rd[n].integer;
    if (i < 0 || i > UINT16_MAX) return rd.invalid_u16(n);
    v = static_cast<std::uint16_t>(i);
    return true;
}

inline bool read_value(TomlReader& rd, TomlIndex n, bool& v) {
    if (rd[n].type != TomlType::Boolean) return rd.invalid_type(n, data_errors::want_bool);
    v = rd[n].boolean;
    return true;
}

inline bool read_value(TomlReader& rd, TomlIndex n, records::List<records::Text>& v) {
    if (rd[n].type != TomlType::Array) return rd.invalid_type(n, data_errors::want_list);
    v.clear();
    v.reserve(rd[n].count);
    for (TomlIndex e = rd[n].first; e != 0; e = rd[e].next) {
        if (!read_value(rd, e, v.emplace_back())) return false;
    }
    return true;
}

inline bool read_value(TomlReader& rd, TomlIndex n, records::List<records::Policy>& v) {
    if (rd[n].type != TomlType::Array) return rd.invalid_type(n, data_errors::want_list);
    v.clear();
    v.reserve(rd[n].count);
    for (TomlIndex e = rd[n].first; e != 0; e = rd[e].next) {
        if (rd[e].type != TomlType::Array) return rd.invalid_type(e, data_errors::want_pair);
        records::Policy& entry = v.emplace_back();
        const TomlIndex name = rd[e].first;
        if (name != 0 && !read_value(rd, name, entry.first)) return false;
        const TomlIndex items = name != 0 ? rd[name].next : 0;
        if (items != 0 && !read_value(rd, items, entry.second)) return false;
        if (rd[e].count != 2) return rd.invalid_length(e, rd[e].count, data_errors::want_pair);
    }
    return true;
}

template <records::Described R>
bool read_value(TomlReader& rd, TomlIndex n, R& r) {
    return read_record(rd, n, r);
}

template <records::Described R>
bool read_value(TomlReader& rd, TomlIndex n, records::List<R>& list) {
    if (rd[n].type != TomlType::Array) return rd.invalid_type(n, data_errors::want_list);
    list.clear();
    list.reserve(rd[n].count);
    for (TomlIndex e = rd[n].first; e != 0; e = rd[e].next) {
        if (!read_record(rd, e, list.emplace_back())) return false;
    }
    return true;
}

template <class R>
using TomlFieldReader = bool (*)(TomlReader&, TomlIndex, R&);

template <class R, std::size_t I>
bool read_toml_field(TomlReader& rd, TomlIndex n, R& r) {
    return read_value(rd, n, records::field_at<R, I>.get(r));
}

template <records::Described R>
struct TomlShape : RecordKeys<R> {
    static constexpr auto readers = []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<TomlFieldReader<R>, sizeof...(I)>{&read_toml_field<R, I>...};
    }(std::make_index_sequence<RecordKeys<R>::count>{});
};

// Gives every field not in `seen` its missing-key value.  A required one fails:
// naming the key after a table, with the length after a short array of `length`.
template <records::Described R>
bool fill_missing(TomlReader& rd, TomlIndex node, R& r, std::uint32_t seen, std::optional<std::size_t> length) {
    const char* key = fill_missing_fields(r, seen);
    if (key == nullptr) return true;
    if (length) return rd.invalid_length(node, *length, data_errors::want_record_elements<R>());
    return rd.missing(node, key);
}

template <records::Described R>
bool read_table(TomlReader& rd, TomlIndex table, R& r) {
    using Shape = TomlShape<R>;
    std::uint32_t seen = 0;
    std::size_t hint = 0;
    for (TomlIndex e = rd[table].first; e != 0; e = rd[e].next) {
        const std::size_t i = Shape::find(rd[e].key, hint);
        if (i == Shape::count) continue;
        seen |= std::uint32_t{1} << i;  // keys are unique within a table
        hint = i + 1;
        if (!Shape::readers[i](rd, e, r)) return false;
    }
    return fill_missing(rd, table, r, seen, std::nullopt);
}

// The sequence form: the values in declared order, fewer when the rest may take
// their missing-key values, never more.
template <records::Described R>
bool read_sequence(TomlReader& rd, TomlIndex array, R& r) {
    using Shape = TomlShape<R>;
    std::size_t i = 0;
    for (TomlIndex e = rd[array].first; e != 0 && i < Shape::count; e = rd[e].next, ++i) {
        if (!Shape::readers[i](rd, e, r)) return false;
    }
    const std::size_t length = rd[array].count;
    if (length > Shape::count) return rd.invalid_length(array, length, data_errors::want_record_elements<R>());
    const std::uint32_t seen = static_cast<std::uint32_t>((std::uint64_t{1} << length) - 1);
    return fill_missing(rd, array, r, seen, length);
}

template <records::Described R>
bool read_record(TomlReader& rd, TomlIndex node, R& r) {
    switch (rd[node].type) {
        case TomlType::Table: return read_table(rd, node, r);
        case TomlType::Array: return read_sequence(rd, node, r);
        default: return rd.invalid_type(node, data_errors::want_record<R>());
    }
}

}  // namespace lbconf::formats::detail
