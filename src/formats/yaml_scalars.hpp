// What a plain YAML scalar stands for.  The reader resolves untagged plain
// scalars with resolve_plain(); the writer quotes every text that some reader
// would take for something other than text (plain_reads_as_text()), so that our
// own reader and the YAML 1.1 and 1.2 resolvers of other tools all read it back
// as the same text.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string_view>
#include <system_error>

namespace lbconf::formats::detail {

enum class PlainKind : std::uint8_t { Null, Bool, Int, Float, Text };

struct PlainValue {
    PlainKind kind = PlainKind::Text;
    bool negative = false;       // Int: the sign of `magnitude`
    bool boolean = false;        // Bool
    bool wide = false;           // Int: beyond 64 bits, `magnitude` saturated
    std::uint64_t magnitude = 0; // Int
    double real = 0;             // Float
};

namespace yaml_scalar {

constexpr bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

constexpr int digit_value(char c, int base) noexcept {
    int v = 36;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    return v < base ? v : -1;
}

constexpr bool one_of(std::string_view s, std::initializer_list<std::string_view> words) noexcept {
    for (std::string_view w : words)
        if (s == w) return true;
    return false;
}

// Digits of `base`, at least one, into `out`; false when another character is met
// or the value does not fit in 64 bits.
constexpr bool unsigned_digits(std::string_view s, int base, std::uint64_t& out) noexcept {
    if (s.empty()) return false;
    std::uint64_t v = 0;
    for (char c : s) {
        const int d = digit_value(c, base);
        if (d < 0) return false;
        const auto ud = static_cast<std::uint64_t>(d);
        const auto ub = static_cast<std::uint64_t>(base);
        if (v > (std::numeric_limits<std::uint64_t>::max() - ud) / ub) return false;
        v = v * ub + ud;
    }
    out = v;
    return true;
}

constexpr bool all_digits(std::string_view s) noexcept {
    if (s.empty()) return false;
    for (char c : s)
        if (!is_digit(c)) return false;
    return true;
}

// [0-9]+ (\.[0-9]*)? | \.[0-9]+, then an optional exponent; a point or an exponent
// is required (digits alone are integers).
constexpr bool is_float_text(std::string_view s) noexcept {
    std::size_t i = 0;
    std::size_t int_digits = 0, frac_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++int_digits;
    bool point = false;
    if (i < s.size() && s[i] == '.') {
        point = true;
        ++i;
        while (i < s.size() && is_digit(s[i])) ++i, ++frac_digits;
    }
    if (int_digits == 0 && frac_digits == 0) return false;
    bool exponent = false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        if (!all_digits(s.substr(i))) return false;
        exponent = true;
        i = s.size();
    }
    return i == s.size() && (point || exponent);
}

// For number text that a double cannot hold: whether it is too large rather than
// too small, from where its first significant digit stands once the exponent is
// applied.
inline bool beyond_double(std::string_view s) noexcept {
    long long lead = 0;
    bool significant = false;
    std::size_t i = 0;
    for (; i < s.size() && is_digit(s[i]); ++i) {
        if (significant || s[i] != '0') {
            significant = true;
            ++lead;
        }
    }
    if (i < s.size() && s[i] == '.') {
        for (++i; i < s.size() && is_digit(s[i]) && !significant; ++i) {
            if (s[i] == '0') {
                --lead;
            } else {
                significant = true;
            }
        }
        while (i < s.size() && is_digit(s[i])) ++i;
    }
    long long exponent = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        const bool negative = i < s.size() && s[i] == '-';
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        for (; i < s.size(); ++i) exponent = std::min(exponent * 10 + (s[i] - '0'), 1'000'000'000LL);
        if (negative) exponent = -exponent;
    }
    return lead + exponent > 0;
}

inline double float_value(std::string_view s, bool negative) noexcept {
    double v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec == std::errc::result_out_of_range)
        v = beyond_double(s) ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -v : v;
}

// Digit runs with "_" between or after digits, starting with a digit.
constexpr bool digits_with_underscores(std::string_view s) noexcept {
    if (s.empty() || !is_digit(s[0])) return false;
    for (char c : s)
        if (!is_digit(c) && c != '_') return false;
    return true;
}

// Number forms of the YAML 1.1 and 1.2 resolvers beyond those resolve_plain takes:
// underscores, sexagesimal (base 60) numbers, octal with a leading zero, decimal
// digits with leading zeros, exponents without a point.  `s` has no sign.
constexpr bool other_number_form(std::string_view s) noexcept {
    if (one_of(s, {".inf", ".Inf", ".INF", ".nan", ".NaN", ".NAN"})) return true;
    if (s.size() > 2 && s[0] == '0') {
        const int base = s[1] == 'x' ? 16 : s[1] == 'o' ? 8 : s[1] == 'b' ? 2 : 0;
        if (base != 0) {
            for (char c : s.substr(2))
                if (c != '_' && digit_value(c, base) < 0) return false;
            return true;
        }
    }
    // Base 60: 1:20, 1:20:30.5
    if (const std::size_t colon = s.find(':'); colon != std::string_view::npos) {
        if (!digits_with_underscores(s.substr(0, colon))) return false;
        std::size_t i = colon;
        while (i < s.size() && s[i] == ':') {
            std::size_t j = i + 1;
            std::size_t n = 0;
            while (j < s.size() && is_digit(s[j]) && n < 2) ++j, ++n;
            if (n == 0 || (n == 2 && s[i + 1] > '5')) return false;
            i = j;
        }
        if (i == s.size()) return true;
        if (s[i] != '.') return false;
        for (++i; i < s.size(); ++i)
            if (!is_digit(s[i]) && s[i] != '_') return false;
        return true;
    }
    // Decimal with underscores, at most one point and an optional exponent.
    std::size_t i = 0;
    bool digit = false, point = false;
    if (!s.empty() && s[0] == '_') return false;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (is_digit(c)) {
            digit = true;
        } else if (c == '.' && !point) {
            point = true;
        } else if (c != '_') {
            break;
        }
    }
    if (!digit) return false;
    if (i == s.size()) return true;
    if (s[i] != 'e' && s[i] != 'E') return false;
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    return all_digits(s.substr(i));
}

// A date, alone or followed by a time: 2001-12-14, 2001-12-14t21:59:43.10-05:00.
constexpr bool timestamp_form(std::string_view s) noexcept {
    std::size_t i = 0;
    const auto run = [&](std::size_t min, std::size_t max) {
        std::size_t n = 0;
        while (i < s.size() && is_digit(s[i]) && n < max) ++i, ++n;
        return n >= min;
    };
    if (!run(4, 4) || i == s.size() || s[i++] != '-') return false;
    if (!run(1, 2) || i == s.size() || s[i++] != '-') return false;
    if (!run(1, 2)) return false;
    return i == s.size() || s[i] == 'T' || s[i] == 't' || s[i] == ' ' || s[i] == '\t';
}

}  // namespace yaml_scalar

// The value of an untagged plain scalar: null (empty, ~, null), a boolean (true or
// false in three spellings), an integer (decimal without leading zeros, or 0x, 0o,
// 0b digits, with an optional sign), a floating point number (with a point or an
// exponent, or .inf and .nan), or else text.  Decimal integers beyond 64 bits are
// taken as floating point, prefixed ones as text.
inline PlainValue resolve_plain(std::string_view s) noexcept {
    using namespace yaml_scalar;
    PlainValue v;
    if (s.empty() || one_of(s, {"~", "null", "Null", "NULL"})) {
        v.kind = PlainKind::Null;
        return v;
    }
    if (one_of(s, {"true", "True", "TRUE"}) || one_of(s, {"false", "False", "FALSE"})) {
        v.kind = PlainKind::Bool;
        v.boolean = s[0] == 't' || s[0] == 'T';
        return v;
    }
    const char first = s[0];
    if (!is_digit(first) && first != '-' && first != '+' && first != '.') return v;

    v.negative = first == '-';
    const std::string_view body = first == '-' || first == '+' ? s.substr(1) : s;
    if (body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'o' || body[1] == 'b')) {
        const int base = body[1] == 'x' ? 16 : body[1] == 'o' ? 8 : 2;
        if (unsigned_digits(body.substr(2), base, v.magnitude)) v.kind = PlainKind::Int;
        return v;
    }
    if (all_digits(body)) {
        if (body.size() > 1 && body[0] == '0') return v;  // leading zeros: octal or decimal?
        constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
        if (unsigned_digits(body, 10, v.magnitude) && (!v.negative || v.magnitude <= kMinMagnitude)) {
            v.kind = PlainKind::Int;
        } else {
            v.kind = PlainKind::Float;
            v.real = float_value(body, v.negative);
        }
        return v;
    }
    if (one_of(body, {".inf", ".Inf", ".INF"})) {
        v.kind = PlainKind::Float;
        v.real = v.negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        return v;
    }
    if (one_of(s, {".nan", ".NaN", ".NAN"})) {
        v.kind = PlainKind::Float;
        v.real = std::numeric_limits<double>::quiet_NaN();
        return v;
    }
    if (is_float_text(body)) {
        v.kind = PlainKind::Float;
        v.real = float_value(body, v.negative);
    }
    return v;
}

// The value of a scalar whose core tag names its kind, whatever its style; Text
// when the scalar does not have that kind.  A null tag makes any scalar null.
// The integer forms are those of resolve_plain() and decimal digits beyond 64
// bits (leading zeros stay refused: octal to some readers, decimal to others);
// the floating point forms are those of resolve_plain() and decimal integers.
inline PlainValue resolve_tagged(std::string_view s, PlainKind kind) noexcept {
    using namespace yaml_scalar;
    PlainValue v;
    if (kind == PlainKind::Null || kind == PlainKind::Text) {
        v.kind = kind;
        return v;
    }
    const PlainValue plain = resolve_plain(s);
    if (plain.kind == kind) return plain;
    const bool negative = !s.empty() && s[0] == '-';
    const std::string_view body = !s.empty() && (s[0] == '-' || s[0] == '+') ? s.substr(1) : s;
    if (!all_digits(body)) return v;
    if (kind == PlainKind::Int && body.size() > 1 && body[0] == '0') return v;
    v.kind = kind;
    v.negative = negative;
    if (kind == PlainKind::Float) {
        v.real = float_value(body, negative);
    } else if (kind == PlainKind::Int) {
        constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
        if (!unsigned_digits(body, 10, v.magnitude) || (negative && v.magnitude > kMinMagnitude)) {
            v.wide = true;
            v.magnitude = std::numeric_limits<std::uint64_t>::max();
        }
    } else {
        v.kind = PlainKind::Text;
    }
    return v;
}

// Whether the text, written as a plain scalar, reads back as that same text for
// every reader: not null, boolean, number or date in the YAML 1.1 or 1.2 sense,
// nor one of the 1.1 merge and value keys.
inline bool plain_reads_as_text(std::string_view s) noexcept {
    using namespace yaml_scalar;
    if (resolve_plain(s).kind != PlainKind::Text) return false;
    if (one_of(s, {"yes", "Yes", "YES", "no", "No", "NO", "on", "On", "ON", "off", "Off", "OFF", "<<", "="}))
        return false;
    const char first = s[0];
    if (is_digit(first) && timestamp_form(s)) return false;
    if (!is_digit(first) && first != '-' && first != '+' && first != '.') return true;
    const std::string_view body = first == '-' || first == '+' ? s.substr(1) : s;
    return !other_number_form(body);
}

}  // namespace lbconf::formats::detail
