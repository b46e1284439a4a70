// Reads JSON text straight into a described record, without building a document
// first.  Every step returns false after recording the message the caller sees,
// so a failure unwinds without exceptions and the half-read record is dropped.
//
// Message positions: a syntax problem is placed at the character that revealed
// it, the end of the text at the last character, and a data problem at the last
// character read (the end of the offending scalar, or the character before an
// offending "[" or "{", which is not read).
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

namespace lbconf::formats::detail {

class JsonReader {
public:
    explicit JsonReader(std::string_view text) noexcept
        : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

    // The next character after white space, not consumed; -1 at the end.
    int peek() noexcept {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
        return p_ != end_ ? static_cast<unsigned char>(*p_) : -1;
    }
    void bump() noexcept { ++p_; }

    // One value of each scalar or list kind.
    bool text(records::Text& out);
    bool optional_text(std::optional<records::Text>& out);
    bool u16(std::uint16_t& out);
    bool boolean(bool& out);
    bool text_list(records::List<records::Text>& out);
    bool pair_list(records::List<records::Policy>& out);

    // Enters the list or map whose "[" or "{" was peeked.
    bool open();
    // Before each element of an open list: `more` is false once its "]" is read,
    // which closes the list.
    bool next_element(bool first, bool& more);
    // After the last element a fixed-size list takes: its "]".
    bool close_fixed_list();
    // Before each entry of an open map: the key, or `more` false once the "}" is
    // read, which closes the map.  The key stays valid until the next read.
    bool next_key(bool first, std::string_view& key, bool& more);
    // The ":" after a key.
    bool colon();
    // Steps over one value of any shape and depth, without recursion, checking
    // its form only (see skip_scalar).
    bool skip_value();
    // Only white space may follow the record.
    bool finish();

    // "invalid type" for the value at the cursor, read to its end when it is a scalar.
    bool unexpected(std::string_view wanted);
    // A data problem at the last character read.
    bool fail_here(std::string_view message);

    std::string take_message() && { return std::move(message_); }

private:
    struct Number;

    // Reads a scalar, describing it into `found` when given.
    bool scalar(int c, std::string* found);
    // Steps over a scalar that names no field, checking only its form: escapes
    // need not make characters (a lone surrogate) and numbers need not fit a
    // double.
    bool skip_scalar(int c);
    // List and map steps without the depth count, shared with skip_value, which
    // passes no `key` so that keys are stepped over like values.
    bool list_step(bool first, bool& more);
    bool map_step(bool first, std::string_view* key, bool& more);
    bool string_body(std::string& out);
    // The rest of a string after its opening quote, stepped over.
    bool skip_string();
    // The rest of a string value after its opening quote.
    bool string_value(records::Text& out);
    bool key_body(std::string_view& key);
    bool escape(std::string& out);
    bool hex4(std::uint32_t& value);
    // The number at the cursor read up to its end; `integral` when it has
    // neither a fraction nor an exponent, its integer digits in [int_begin, int_end).
    bool number_text(const char*& int_begin, const char*& int_end, bool& integral);
    bool number(Number& n);
    bool ident(std::string_view rest);

    bool fail_at(const char* c, std::string_view message);  // at character *c
    bool fail_eof(std::string_view message);
    bool fail(std::size_t consumed, std::string_view message);

    const char* begin_;
    const char* p_;
    const char* end_;
    int depth_ = 0;
    std::string scratch_;  // keys with escapes, values being stepped over
    std::string value_scratch_;  // text values with escapes
    std::string message_;
};

// ---- records ----

template <class R>
using JsonFieldReader = bool (*)(JsonReader&, R&);

template <records::Described R>
bool read_record(JsonReader& rd, R& r);

inline bool read_value(JsonReader& rd, records::Text& v) { return rd.text(v); }
inline bool read_value(JsonReader& rd, records::LtmPath& v) { return rd.text(v.val); }
inline bool read_value(JsonReader& rd, std::optional<records::Text>& v) { return rd.optional_text(v); }
inline bool read_value(JsonReader& rd, std::uint16_t& v) { return rd.u16(v); }
inline bool read_value(JsonReader& rd, bool& v) { return rd.boolean(v); }
inline bool read_value(JsonReader& rd, records::List<records::Text>& v) { return rd.text_list(v); }
inline bool read_value(JsonReader& rd, records::List<records::Policy>& v) { return rd.pair_list(v); }

template <records::Described R>
bool read_value(JsonReader& rd, R& r) {
    return read_record(rd, r);
}

template <records::Described R>
bool read_value(JsonReader& rd, records::List<R>& list) {
    if (rd.peek() != '[') return rd.unexpected(data_errors::want_list);
    if (!rd.open()) return false;
    list.clear();
    for (bool first = true;; first = false) {
        bool more;
        if (!rd.next_element(first, more)) return false;
        if (!more) break;
        if (!read_record(rd, list.emplace_back())) return false;
    }
    return true;
}

template <class R, std::size_t I>
bool read_json_field(JsonReader& rd, R& r) {
    return read_value(rd, records::field_at<R, I>.get(r));
}

template <records::Described R>
struct JsonFieldTable : RecordKeys<R> {
    static constexpr auto readers = []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<JsonFieldReader<R>, sizeof...(I)>{&read_json_field<R, I>...};
    }(std::make_index_sequence<RecordKeys<R>::count>{});
};

// Gives every field not in `seen` its missing-key value.  A required one fails:
// with the missing-field text after a map, with the length text after a short
// sequence of `length` elements.
template <records::Described R>
bool fill_missing(JsonReader& rd, R& r, std::uint32_t seen, std::optional<std::size_t> length) {
    const char* key = fill_missing_fields(r, seen);
    if (key == nullptr) return true;
    if (length) return rd.fail_here(data_errors::invalid_length(*length, data_errors::want_record_elements<R>()));
    return rd.fail_here(data_errors::missing_field(key));
}

template <records::Described R>
bool read_map(JsonReader& rd, R& r) {
    using Fields = JsonFieldTable<R>;
    std::uint32_t seen = 0;
    std::size_t hint = 0;
    for (bool first = true;; first = false) {
        std::string_view key;
        bool more;
        if (!rd.next_key(first, key, more)) return false;
        if (!more) break;
        const std::size_t i = Fields::find(key, hint);
        if (i == Fields::count) {
            if (!rd.colon() || !rd.skip_value()) return false;
            continue;
        }
        // The key was read before its ":", so a repeat is placed at the key.
        const std::uint32_t bit = std::uint32_t{1} << i;
        if (seen & bit) return rd.fail_here(data_errors::duplicate_field(Fields::keys[i]));
        seen |= bit;
        hint = i + 1;
        if (!rd.colon() || !Fields::readers[i](rd, r)) return false;
    }
    return fill_missing(rd, r, seen, std::nullopt);
}

// The sequence form: the values in declared order, fewer when the rest may take
// their missing-key values.
template <records::Described R>
bool read_sequence(JsonReader& rd, R& r) {
    std::size_t length = 0;
    bool ended = false;
    const bool ok = [&]<std::size_t... I>(std::index_sequence<I...>) {
        return ([&] {
            if (ended) return true;
            bool more;
            if (!rd.next_element(I == 0, more)) return false;
            if (!more) {
                ended = true;
                return true;
            }
            ++length;
            return read_json_field<R, I>(rd, r);
        }() && ...);
    }(std::make_index_sequence<JsonFieldTable<R>::count>{});
    if (!ok) return false;
    if (!ended) return rd.close_fixed_list();
    const std::uint32_t seen = (std::uint32_t{1} << length) - 1;
    return fill_missing(rd, r, seen, length);
}

template <records::Described R>
bool read_record(JsonReader& rd, R& r) {
    switch (rd.peek()) {
        case '{': return rd.open() && read_map(rd, r);
        case '[': return rd.open() && read_sequence(rd, r);
        default: return rd.unexpected(data_errors::want_record<R>());
    }
}

}  // namespace lbconf::formats::detail
