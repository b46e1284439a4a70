// The texts of data errors, worded the same by every format's reader: what was
// wanted, what was found, and the whole message for each kind of mismatch.
// Positions are added by each reader in its own way.
#pragma once

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "records/description.hpp"
#include "text/unicode.hpp"

namespace lbconf::formats::data_errors {

// ---- what was wanted ----

inline constexpr std::string_view want_text = "a string";
inline constexpr std::string_view want_bool = "a boolean";
inline constexpr std::string_view want_u16 = "u16";
inline constexpr std::string_view want_list = "a sequence";
inline constexpr std::string_view want_pair = "a tuple of size 2";
// What a YAML core tag asks its scalar to be.
inline constexpr std::string_view want_integer = "an integer";
inline constexpr std::string_view want_float = "a floating point number";
inline constexpr std::string_view want_merge = "the merge key `<<`";

// "struct Pool"
template <records::Described R>
std::string want_record() {
    return std::string("struct ") + records::Description<R>::name;
}

// "struct Pool with 7 elements": what a record in sequence form should hold.
template <records::Described R>
std::string want_record_elements() {
    return want_record<R>() + " with " + std::to_string(records::field_count<R>) + " elements";
}

// ---- what was found ----

inline constexpr std::string_view found_null = "unit value";
inline constexpr std::string_view found_map = "map";
inline constexpr std::string_view found_list = "sequence";

inline std::string found_integer(std::uint64_t magnitude, bool negative) {
    return std::string("integer `") + (negative && magnitude != 0 ? "-" : "") + std::to_string(magnitude) + "`";
}

inline std::string found_bool(bool value) { return value ? "boolean `true`" : "boolean `false`"; }

inline std::string found_text(std::string_view s) { return "string " + text::quoted_debug(s); }

// The shortest decimal text that reads back as the same value, without exponent and
// always with a decimal point; inf, -inf and NaN by name.
inline std::string found_float(double f) {
    std::string s = "floating point `";
    if (std::isnan(f)) {
        s += "NaN";
    } else if (std::isinf(f)) {
        s += f < 0 ? "-inf" : "inf";
    } else {
        char buf[400];
        const auto written = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::fixed);
        const std::string_view digits(buf, static_cast<std::size_t>(written.ptr - buf));
        s += digits;
        if (digits.find('.') == std::string_view::npos) s += ".0";
    }
    s += '`';
    return s;
}

// ---- whole messages ----

inline std::string missing_field(std::string_view key) { return "missing field `" + std::string(key) + "`"; }

inline std::string duplicate_field(std::string_view key) { return "duplicate field `" + std::string(key) + "`"; }

inline std::string invalid_type(std::string_view found, std::string_view wanted) {
    return "invalid type: " + std::string(found) + ", expected " + std::string(wanted);
}

inline std::string invalid_value(std::string_view found, std::string_view wanted) {
    return "invalid value: " + std::string(found) + ", expected " + std::string(wanted);
}

inline std::string invalid_length(std::size_t length, std::string_view wanted) {
    return "invalid length " + std::to_string(length) + ", expected " + std::string(wanted);
}

}  // namespace lbconf::formats::data_errors
