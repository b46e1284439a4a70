// UTF-8 views and the Unicode properties the grammars, paths and messages need.
// No Python here: everything works on std::string_view over UTF-8 bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lbconf::text {

// One decoded code point and the number of bytes it took (always at least 1).
// A malformed sequence decodes as U+FFFD over one byte, so callers always advance.
struct CodePoint {
    char32_t value;
    std::size_t size;
};

CodePoint decode_at(std::string_view s, std::size_t pos) noexcept;

// The code point that ends just before `end`, with its size.
CodePoint decode_before(std::string_view s, std::size_t end) noexcept;

void append_utf8(std::string& out, char32_t cp);

// Whether `s` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above
// U+10FFFF): what decode_at reads without a replacement for a malformed byte.
bool is_utf8(std::string_view s) noexcept;

// The Unicode White_Space property (wider than the grammar's space/tab/CR/LF).
constexpr bool is_white_space(char32_t c) noexcept {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

// General category Nd: any decimal digit, ASCII or not.
bool is_decimal_digit(char32_t c) noexcept;

// Whether a message may show the character as it is (see escape_debug).
bool is_shown_verbatim(char32_t c) noexcept;

// Removes leading and trailing White_Space characters.
std::string_view trim(std::string_view s) noexcept;

// True when nothing is left after trim().
bool is_blank(std::string_view s) noexcept;

// Whether the text holds any White_Space character.
bool has_white_space(std::string_view s) noexcept;

// Compares after trim(), ASCII letters case-insensitively.
bool equals_ignoring_case(std::string_view s, std::string_view ascii_word) noexcept;

// Appends `s` with backslash escapes, without surrounding quotes: backslash and
// double quote are escaped, tab/CR/LF/NUL as \t \r \n \0, other characters that
// are not shown verbatim as \u{hex}; everything else is copied.
void escape_debug(std::string& out, std::string_view s);

// escape_debug between double quotes.
std::string quoted_debug(std::string_view s);

// Value of a text made of one or more ASCII digits, at most 65535; leading zeros
// allowed.  Returns -1 for anything else.
int ascii_u16(std::string_view s) noexcept;

}  // namespace lbconf::text
