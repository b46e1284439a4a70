/*
 * Reads JSON text into records one value at a time: a record reader calls the typed reads and the
 * container steps in the order the grammar needs, which are open, then next_element or next_key
 * followed by colon before each value, until a step reports no more. A cursor p_ walks from begin_
 * to end_. Each read either moves p_ past a complete token and returns true, or stores one message
 * with its line and column through fail and returns false, and every caller shown passes that
 * false straight up. depth_ counts the containers entered against kMaxDepth, while skip_value
 * steps over unwanted values with its own stack. Strings without escapes are taken straight from
 * the input; others are decoded into scratch_ or value_scratch_.
 */
#include "formats/json_reader.hpp"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <system_error>

#include "formats/data_errors.hpp"
#include "formats/string_scan.hpp"
#include "text/unicode.hpp"

namespace lbconf::formats::detail {
namespace {

// Containers nested deeper than this inside a record fail.  Values stepped over
// under unknown keys do not count: they are skipped without recursion.
constexpr int kMaxDepth = 128;

constexpr bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// Either case gives the same value, so 'b' and 'B' both give 11; any other character gives -1,
// which hex4 reports as an invalid escape.
constexpr int hex_value(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// For number text that a double cannot hold: whether it is too large rather than
// too small, from where its first significant digit stands once the exponent is
// applied.
bool beyond_double(const char* p, const char* end) noexcept {
    if (*p == '-') ++p;
    long long lead = 0;  // the power of ten just above the first significant digit
    bool significant = false;
    for (; p != end && is_digit(*p); ++p) {
        if (significant || *p != '0') {
            significant = true;
            ++lead;
        }
    }
    if (p != end && *p == '.') {
        // Only zeros before the first significant digit move lead; the fraction digits after it
        // are stepped over below.
        for (++p; p != end && is_digit(*p) && !significant; ++p) {
            if (*p == '0') {
                --lead;
            } else {
                significant = true;
            }
        }
        while (p != end && is_digit(*p)) ++p;
    }
    long long exponent = 0;
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        const bool negative = *p == '-';
        if (*p == '+' || *p == '-') ++p;
        // number_text has already checked the text, so each character here is a digit; the cap of
        // a billion keeps lead plus exponent from overflowing.
        for (; p != end; ++p) exponent = std::min(exponent * 10 + (*p - '0'), 1'000'000'000LL);
        if (negative) exponent = -exponent;
    }
    // For 1e400, lead is 1 and the exponent 400, giving 401: too large. For 0.001e-400, the two
    // zeros after the point bring lead to -2, giving -402: too small.
    return lead + exponent > 0;
}

}  // namespace

// Filled by number(). integer stays true unless the text had a fraction or exponent or its
// magnitude did not fit, and in that case only f is meaningful.
struct JsonReader::Number {
    // Integers that fit 64 bits keep their magnitude and sign; others are floating point.
    bool integer = true;
    bool negative = false;
    std::uint64_t magnitude = 0;
    double f = 0;

    // The found part of a data message.
    std::string describe() const {
        return integer ? data_errors::found_integer(magnitude, negative) : data_errors::found_float(f);
    }
};

// ---- failures ----

bool JsonReader::fail(std::size_t consumed, std::string_view message) {
    // For the input ab, newline, cd failing at d through fail_at, consumed is 5, so line is 2,
    // line_start is just after the newline and the column is 2.
    const char* stop = begin_ + consumed;
    const auto line = 1 + std::count(begin_, stop, '\n');
    const char* line_start = stop;
    while (line_start != begin_ && line_start[-1] != '\n') --line_start;
    message_.assign(message);
    message_ += " at line ";
    message_ += std::to_string(line);
    message_ += " column ";
    message_ += std::to_string(stop - line_start);
    return false;
}

bool JsonReader::fail_at(const char* c, std::string_view message) {
    // Adds one so the column names the character at c itself; fail_here names the last character
    // consumed and fail_eof the last character of the input.
    return fail(static_cast<std::size_t>(c - begin_) + 1, message);
}

bool JsonReader::fail_eof(std::string_view message) {
    return fail(static_cast<std::size_t>(end_ - begin_), message);
}

bool JsonReader::fail_here(std::string_view message) {
    return fail(static_cast<std::size_t>(p_ - begin_), message);
}

// A scalar is described by reading it through scalar, which moves p_ past it, so the column falls
// on its last character. If that scalar is malformed, its own message stands instead.
bool JsonReader::unexpected(std::string_view wanted) {
    std::string found;
    const int c = peek();
    if (c == '[') {
        found = data_errors::found_list;
    } else if (c == '{') {
        found = data_errors::found_map;
    } else if (!scalar(c, &found)) {
        return false;
    }
    return fail_here(data_errors::invalid_type(found, wanted));
}

// ---- scalars ----

bool JsonReader::string_body(std::string& out) {
    out.clear();
    for (;;) {
        // The run of plain characters is copied whole and the stop decides: a quote ends the
        // string, a backslash starts an escape, and any other stop is reported as a control
        // character.
        const char* run_end = find_special(p_, end_);
        out.append(p_, static_cast<std::size_t>(run_end - p_));
        p_ = run_end;
        if (p_ == end_) return fail_eof("EOF while parsing a string");
        const char c = *p_++;
        if (c == '"') return true;
        if (c != '\\') return fail_at(p_ - 1, "control character (\\u0000-\\u001F) found while parsing a string");
        if (!escape(out)) return false;
    }
}

bool JsonReader::skip_string() {
    for (;;) {
        p_ = find_special(p_, end_);
        if (p_ == end_) return fail_eof("EOF while parsing a string");
        const char c = *p_++;
        if (c == '"') return true;
        if (c != '\\') return fail_at(p_ - 1, "control character (\\u0000-\\u001F) found while parsing a string");
        if (p_ == end_) return fail_eof("EOF while parsing a string");
        switch (*p_++) {
            case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': break;
            case 'u': {
                std::uint32_t unit;
                if (!hex4(unit)) return false;
                break;
            }
            default: return fail_at(p_ - 1, "invalid escape");
        }
    }
}

// A key without escapes is a view into the input itself. Otherwise it views scratch_ and holds
// only until the next read that decodes into scratch_, such as scalar or another key.
bool JsonReader::key_body(std::string_view& key) {
    const char* run_end = find_special(p_, end_);
    if (run_end != end_ && *run_end == '"') {
        key = std::string_view(p_, static_cast<std::size_t>(run_end - p_));
        p_ = run_end + 1;
        return true;
    }
    if (!string_body(scratch_)) return false;
    key = scratch_;
    return true;
}

// Called just after the backslash; the decoded character is appended to out.
bool JsonReader::escape(std::string& out) {
    if (p_ == end_) return fail_eof("EOF while parsing a string");
    switch (*p_++) {
        case '"': out.push_back('"'); return true;
        case '\\': out.push_back('\\'); return true;
        case '/': out.push_back('/'); return true;
        case 'b': out.push_back('\b'); return true;
        case 'f': out.push_back('\f'); return true;
        case 'n': out.push_back('\n'); return true;
        case 'r': out.push_back('\r'); return true;
        case 't': out.push_back('\t'); return true;
        case 'u': break;
        default: return fail_at(p_ - 1, "invalid escape");
    }
    std::uint32_t cp;
    if (!hex4(cp)) return false;
    if (cp >= 0xDC00 && cp <= 0xDFFF) return fail_here("lone leading surrogate in hex escape");
    if (cp >= 0xD800 && cp <= 0xDBFF) {
        // A leading surrogate must be followed at once by the escape of a trailing one.
        for (const char expected : {'\\', 'u'}) {
            if (p_ == end_) return fail_eof("EOF while parsing a string");
            if (*p_ != expected) return fail_at(p_, "unexpected end of hex escape");
            ++p_;
        }
        std::uint32_t low;
        if (!hex4(low)) return false;
        if (low < 0xDC00 || low > 0xDFFF) return fail_here("lone leading surrogate in hex escape");
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    text::append_utf8(out, static_cast<char32_t>(cp));
    return true;
}

// Reads exactly four hex digits and leaves p_ just after them; 00e9 gives 0xE9.
bool JsonReader::hex4(std::uint32_t& value) {
    value = 0;
    for (int i = 0; i < 4; ++i, ++p_) {
        if (p_ == end_) return fail_eof("EOF while parsing a string");
        const int digit = hex_value(*p_);
        if (digit < 0) return fail_at(p_, "invalid escape");
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return true;
}

// Checks the JSON number grammar from p_, which must not be at the end, and leaves p_ after the
// number. int_begin and int_end bound the integer digits without the sign, and integral is true
// only when there is neither a fraction nor an exponent.
bool JsonReader::number_text(const char*& int_begin, const char*& int_end, bool& integral) {
    if (*p_ == '-') ++p_;
    const auto digit_run = [&] {
        if (p_ == end_) return fail_eof("EOF while parsing a value");
        if (!is_digit(*p_)) return fail_at(p_, "invalid number");
        while (p_ != end_ && is_digit(*p_)) ++p_;
        return true;
    };
    int_begin = p_;
    // A leading zero must stand alone: 01 fails at the 1, while 0.5 and 0e3 pass.
    if (p_ != end_ && *p_ == '0') {
        ++p_;
        if (p_ != end_ && is_digit(*p_)) return fail_at(p_, "invalid number");
    } else if (!digit_run()) {
        return false;
    }
    int_end = p_;
    integral = true;
    if (p_ != end_ && *p_ == '.') {
        ++p_;
        integral = false;
        if (!digit_run()) return false;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
        ++p_;
        integral = false;
        if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
        if (!digit_run()) return false;
    }
    return true;
}

bool JsonReader::number(Number& n) {
    const char* start = p_;
    const bool negative = *p_ == '-';
    const char* int_begin;
    const char* int_end;
    bool integral;
    if (!number_text(int_begin, int_end, integral)) return false;

    if (integral) {
        // Integers beyond 64 bits are read as floating point.
        std::uint64_t v = 0;
        bool fits = true;
        for (const char* d = int_begin; d != int_end && fits; ++d) {
            const auto digit = static_cast<std::uint64_t>(*d - '0');
            // Checks that v*10+digit stays within UINT64_MAX before computing it, so v never wraps
            // while fits holds.
            fits = v <= (UINT64_MAX - digit) / 10;
            v = v * 10 + digit;
        }
        // A negative integer may reach 2^63, the magnitude of the smallest int64. Both
        // -9223372036854775809 and 18446744073709551616 go on to floating point.
        if (fits && (!negative || v <= std::uint64_t{1} << 63)) {
            n.negative = negative;
            n.magnitude = v;
            return true;
        }
    }
    n.integer = false;
    // Parsing starts at start, so the minus sign is included in the value.
    const auto parsed = std::from_chars(start, p_, n.f);
    // On out of range, from_chars leaves n.f unset, so the case is settled here: an overflow
    // fails, and an underflow becomes a zero with the number's sign.
    if (parsed.ec == std::errc::result_out_of_range) {
        if (beyond_double(start, p_)) return fail_here("number out of range");
        n.f = negative ? -0.0 : 0.0;
    }
    return true;
}

// Matches the letters of true, false or null that follow the first one, which the caller has
// already consumed; a mismatch is reported at the differing character.
bool JsonReader::ident(std::string_view rest) {
    for (const char c : rest) {
        if (p_ == end_) return fail_eof("EOF while parsing a value");
        if (*p_ != c) return fail_at(p_, "expected ident");
        ++p_;
    }
    return true;
}

// Reads one scalar whose first character c came from peek, with p_ still on it. When found is
// given, it receives the found part of a data message, such as boolean `true`.
bool JsonReader::scalar(int c, std::string* found) {
    switch (c) {
        case -1: return fail_eof("EOF while parsing a value");
        case '"':
            ++p_;
            if (!string_body(scratch_)) return false;
            if (found) *found = data_errors::found_text(scratch_);
            return true;
        case 't':
            ++p_;
            if (!ident("rue")) return false;
            if (found) *found = data_errors::found_bool(true);
            return true;
        case 'f':
            ++p_;
            if (!ident("alse")) return false;
            if (found) *found = data_errors::found_bool(false);
            return true;
        case 'n':
            ++p_;
            if (!ident("ull")) return false;
            if (found) *found = "null";  // JSON names it by its own word
            return true;
        default: break;
    }
    if (c != '-' && !is_digit(static_cast<char>(c))) return fail_at(p_, "expected value");
    Number n;
    if (!number(n)) return false;
    if (found) *found = n.describe();
    return true;
}

// Strings and numbers are only checked, with no decoding or conversion, so a skipped number never
// fails as out of range.
bool JsonReader::skip_scalar(int c) {
    if (c == '"') {
        ++p_;
        return skip_string();
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
        const char* int_begin;
        const char* int_end;
        bool integral;
        return number_text(int_begin, int_end, integral);
    }
    return scalar(c, nullptr);
}

// Called just after the opening quote. value_scratch_ is kept apart from scratch_, so decoding a
// value leaves a key that key_body put in scratch_ intact.
bool JsonReader::string_value(records::Text& out) {
    // Most texts have no escapes: they are taken straight from the input.
    const char* run_end = find_special(p_, end_);
    if (run_end != end_ && *run_end == '"') {
        out.assign(std::string_view(p_, static_cast<std::size_t>(run_end - p_)));
        p_ = run_end + 1;
        return true;
    }
    if (!string_body(value_scratch_)) return false;
    out.assign(value_scratch_);
    return true;
}

bool JsonReader::text(records::Text& out) {
    if (peek() != '"') return unexpected(data_errors::want_text);
    ++p_;
    return string_value(out);
}

bool JsonReader::optional_text(std::optional<records::Text>& out) {
    const int c = peek();
    if (c == 'n') {
        ++p_;
        if (!ident("ull")) return false;
        out.reset();
        return true;
    }
    if (c != '"') return unexpected(data_errors::want_text);
    ++p_;
    return string_value(out.emplace());
}

bool JsonReader::u16(std::uint16_t& out) {
    const int c = peek();
    if (c != '-' && !(c >= '0' && c <= '9')) return unexpected(data_errors::want_u16);
    Number n;
    if (!number(n)) return false;
    if (!n.integer) return fail_here(data_errors::invalid_type(n.describe(), data_errors::want_u16));
    // -0 passes as 0 because only a nonzero negative is refused. 1.0 fails as an invalid type, and
    // 70000 as an invalid value.
    if (n.magnitude > UINT16_MAX || (n.negative && n.magnitude != 0))
        return fail_here(data_errors::invalid_value(n.describe(), data_errors::want_u16));
    out = static_cast<std::uint16_t>(n.magnitude);
    return true;
}

bool JsonReader::boolean(bool& out) {
    const int c = peek();
    if (c != 't' && c != 'f') return unexpected(data_errors::want_bool);
    ++p_;
    // The first letter picks the value, and ident then checks the rest of the word.
    out = c == 't';
    return ident(out ? "rue" : "alse");
}

// ---- containers ----

bool JsonReader::open() {
    // Consumes the bracket. The step that later finds the closing bracket, which is next_element,
    // next_key or close_fixed_list, lowers depth_ again.
    ++p_;
    if (++depth_ > kMaxDepth) return fail_here("recursion limit exceeded");
    return true;
}

// Called after the opening bracket with first set, then after each element without it; more tells
// whether an element follows. [1,] fails as a trailing comma, and [1 2] as expected `,` or `]`.
bool JsonReader::list_step(bool first, bool& more) {
    const int c = peek();
    if (c == ']') {
        ++p_;
        more = false;
        return true;
    }
    if (c == -1) return fail_eof("EOF while parsing a list");
    if (!first) {
        if (c != ',') return fail_at(p_, "expected `,` or `]`");
        ++p_;
        if (peek() == ']') return fail_at(p_, "trailing comma");
    }
    more = true;
    return true;
}

// Works like list_step for maps, and when more is set it also reads the key, or skips it when key
// is null; the colon is left to colon().
bool JsonReader::map_step(bool first, std::string_view* key, bool& more) {
    int c = peek();
    if (c == '}') {
        ++p_;
        more = false;
        return true;
    }
    if (c == -1) return fail_eof("EOF while parsing an object");
    if (!first) {
        if (c != ',') return fail_at(p_, "expected `,` or `}`");
        ++p_;
        c = peek();
        if (c == '}') return fail_at(p_, "trailing comma");
        if (c == -1) return fail_eof("EOF while parsing a value");
    }
    if (c != '"') return fail_at(p_, "key must be a string");
    ++p_;
    more = true;
    return key ? key_body(*key) : skip_string();
}

// Only these wrappers lower depth_. skip_value calls the steps directly, so skipped containers
// never change depth_.
bool JsonReader::next_element(bool first, bool& more) {
    if (!list_step(first, more)) return false;
    if (!more) --depth_;
    return true;
}

bool JsonReader::next_key(bool first, std::string_view& key, bool& more) {
    if (!map_step(first, &key, more)) return false;
    if (!more) --depth_;
    return true;
}

bool JsonReader::colon() {
    const int c = peek();
    if (c == ':') {
        ++p_;
        return true;
    }
    if (c == -1) return fail_eof("EOF while parsing an object");
    return fail_at(p_, "expected `:`");
}

// Used for a list of fixed length, after its last expected element, which must close the list now.
// A further element fails as trailing characters, and a comma just before the bracket as a
// trailing comma.
bool JsonReader::close_fixed_list() {
    int c = peek();
    if (c == ']') {
        ++p_;
        --depth_;
        return true;
    }
    if (c == ',') {
        ++p_;
        c = peek();
        if (c == ']') return fail_at(p_, "trailing comma");
    }
    if (c == -1) return fail_eof("EOF while parsing a list");
    return fail_at(p_, "trailing characters");
}

bool JsonReader::skip_value() {
    std::string stack;  // the containers entered, innermost last
    // Skipping [1,{"a":2}] pushes '[', skips 1, then finds the comma and breaks out of the closing
    // loop. It enters the map by reading key a and the colon, pushes '{' and skips 2. The closing
    // loop then pops '{' at the brace and '[' at the bracket, and the empty stack ends the skip.
    for (;;) {
        const int c = peek();
        bool more = false;
        if (c == '[') {
            ++p_;
            if (!list_step(true, more)) return false;
            if (more) {
                stack.push_back('[');
                continue;
            }
        } else if (c == '{') {
            ++p_;
            if (!map_step(true, nullptr, more)) return false;
            if (more) {
                if (!colon()) return false;
                stack.push_back('{');
                continue;
            }
        } else if (!skip_scalar(c)) {
            return false;
        }
        // A value is complete: close the containers it completes, up to the next value.
        for (;;) {
            if (stack.empty()) return true;
            if (stack.back() == '[') {
                if (!list_step(false, more)) return false;
            } else {
                if (!map_step(false, nullptr, more)) return false;
                if (more && !colon()) return false;
            }
            if (more) break;
            stack.pop_back();
        }
    }
}

// Succeeds only when nothing remains after the value; from_json calls it after read_record.
bool JsonReader::finish() {
    if (peek() == -1) return true;
    return fail_at(p_, "trailing characters");
}

bool JsonReader::text_list(records::List<records::Text>& out) {
    if (peek() != '[') return unexpected(data_errors::want_list);
    if (!open()) return false;
    // out is cleared first, so it holds only this list's texts; if a read fails, the texts read so
    // far remain.
    out.clear();
    for (bool first = true;; first = false) {
        bool more;
        if (!next_element(first, more)) return false;
        if (!more) return true;
        if (!text(out.emplace_back())) return false;
    }
}

// Each element must be a two-element list holding a text and a list of texts, read into the first
// and second of a new Policy.
bool JsonReader::pair_list(records::List<records::Policy>& out) {
    if (peek() != '[') return unexpected(data_errors::want_list);
    if (!open()) return false;
    out.clear();
    for (bool first = true;; first = false) {
        bool more;
        if (!next_element(first, more)) return false;
        if (!more) return true;
        records::Policy& entry = out.emplace_back();
        if (peek() != '[') return unexpected(data_errors::want_pair);
        if (!open()) return false;
        // [] fails as invalid length 0 and a list holding only one text as invalid length 1; a
        // third element is caught by close_fixed_list.
        if (!next_element(true, more)) return false;
        if (!more) return fail_here(data_errors::invalid_length(0, data_errors::want_pair));
        if (!text(entry.first)) return false;
        if (!next_element(false, more)) return false;
        if (!more) return fail_here(data_errors::invalid_length(1, data_errors::want_pair));
        if (!text_list(entry.second) || !close_fixed_list()) return false;
    }
}

}  // namespace lbconf::formats::detail
