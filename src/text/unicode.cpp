#include "text/unicode.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "text/unicode_tables.hpp"

namespace lbconf::text {
namespace {

template <std::size_t N>
bool in_ranges(const detail::CodeRange (&table)[N], char32_t c) noexcept {
    auto it = std::upper_bound(std::begin(table), std::end(table), c,
                               [](char32_t v, const detail::CodeRange& r) { return v < r.first; });
    return it != std::begin(table) && c <= std::prev(it)->last;
}

constexpr bool is_continuation(unsigned char b) noexcept { return (b & 0xC0) == 0x80; }

}  // namespace

CodePoint decode_at(std::string_view s, std::size_t pos) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + pos;
    const std::size_t left = s.size() - pos;
    const unsigned char b0 = p[0];
    if (b0 < 0x80) return {b0, 1};
    std::size_t n;
    char32_t cp;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3;
        cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4;
        cp = b0 & 0x07;
    } else {
        return {0xFFFD, 1};
    }
    if (left < n) return {0xFFFD, 1};
    for (std::size_t i = 1; i < n; ++i) {
        if (!is_continuation(p[i])) return {0xFFFD, 1};
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    const bool overlong = (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0xFFFD, 1};
    return {cp, n};
}

bool is_utf8(std::string_view s) noexcept {
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (true) {
        // ASCII, the common case, 32 and then 8 bytes at a time until a byte with its
        // high bit set; after each character beyond ASCII, words again.
        for (; i + 32 <= n; i += 32) {
            std::uint64_t w[4];
            std::memcpy(w, s.data() + i, sizeof w);
            if (((w[0] | w[1] | w[2] | w[3]) & 0x8080808080808080ULL) != 0) break;
        }
        for (; i + 8 <= n; i += 8) {
            std::uint64_t word;
            std::memcpy(&word, s.data() + i, sizeof word);
            if ((word & 0x8080808080808080ULL) != 0) break;
        }
        const std::size_t stop = std::min(n, i + 8);
        while (i < stop && static_cast<unsigned char>(s[i]) < 0x80) ++i;
        if (i == n) return true;
        if (i == stop) continue;
        const CodePoint cp = decode_at(s, i);
        if (cp.size == 1) return false;  // a malformed sequence decodes over one byte
        i += cp.size;
    }
}

CodePoint decode_before(std::string_view s, std::size_t end) noexcept {
    std::size_t start = end - 1;
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    while (start > 0 && end - start < 4 && is_continuation(p[start])) --start;
    CodePoint cp = decode_at(s, start);
    if (start + cp.size != end) return {0xFFFD, 1};
    return cp;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool is_decimal_digit(char32_t c) noexcept {
    if (c < 0x80) return c >= '0' && c <= '9';
    return in_ranges(detail::kDecimalDigits, c);
}

bool is_shown_verbatim(char32_t c) noexcept {
    if (c < 0x80) return c >= 0x20 && c < 0x7F;
    return !in_ranges(detail::kEscapedInMessages, c);
}

namespace {

// An ASCII byte that is not White_Space: a text that starts (or ends) with one needs
// no decoding to know it keeps that end when trimmed.
constexpr bool is_ascii_solid(char c) noexcept {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x80 && !is_white_space(b);
}

}  // namespace

std::string_view trim(std::string_view s) noexcept {
    if (s.empty() || (is_ascii_solid(s.front()) && is_ascii_solid(s.back()))) return s;
    std::size_t begin = 0;
    while (begin < s.size()) {
        CodePoint cp = decode_at(s, begin);
        if (!is_white_space(cp.value)) break;
        begin += cp.size;
    }
    std::size_t end = s.size();
    while (end > begin) {
        CodePoint cp = decode_before(s, end);
        if (!is_white_space(cp.value)) break;
        end -= cp.size;
    }
    return s.substr(begin, end - begin);
}

bool is_blank(std::string_view s) noexcept {
    if (!s.empty() && is_ascii_solid(s.front())) return false;
    return trim(s).empty();
}

bool has_white_space(std::string_view s) noexcept {
    // Eight bytes at a time while none is below "!" (every ASCII White_Space
    // character is) or outside ASCII; the first word holding such a byte, and
    // everything after it, goes through the exact test below.  A word that passed
    // holds whole characters only, so the exact test starts on a character boundary.
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHigh = 0x8080808080808080;
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, s.data() + i, sizeof w);
        // A byte with its high bit set shows in w itself.  Without one, the lowest
        // byte below 0x21 is subtracted from without a borrow and wraps to 0xE0 or
        // more, while the bytes below it stay under 0x80.
        if (((w - kOnes * 0x21) | w) & kHigh) break;
    }
    // When every word passed, the last bytes are tested as the word that ends the
    // text (it overlaps bytes that passed): when it passes too, the whole text is
    // ASCII without White_Space.
    if (i + 8 > s.size() && i < s.size() && s.size() >= 8) {
        std::uint64_t w;
        std::memcpy(&w, s.data() + s.size() - 8, sizeof w);
        if (!(((w - kOnes * 0x21) | w) & kHigh)) return false;
    }
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            if (is_white_space(b)) return true;
            ++i;
            continue;
        }
        CodePoint cp = decode_at(s, i);
        if (is_white_space(cp.value)) return true;
        i += cp.size;
    }
    return false;
}

bool equals_ignoring_case(std::string_view s, std::string_view ascii_word) noexcept {
    s = trim(s);
    if (s.size() != ascii_word.size()) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(s[i]) != lower(ascii_word[i])) return false;
    }
    return true;
}

void escape_debug(std::string& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (std::size_t i = 0; i < s.size();) {
        CodePoint cp = decode_at(s, i);
        switch (cp.value) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case '\0': out += "\\0"; break;
            default:
                if (is_shown_verbatim(cp.value)) {
                    out.append(s.substr(i, cp.size));
                } else {
                    out += "\\u{";
                    bool started = false;
                    for (int shift = 20; shift >= 0; shift -= 4) {
                        unsigned digit = (cp.value >> shift) & 0xF;
                        if (digit != 0 || started || shift == 0) {
                            out.push_back(kHex[digit]);
                            started = true;
                        }
                    }
                    out.push_back('}');
                }
        }
        i += cp.size;
    }
}

std::string quoted_debug(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    out.push_back('"');
    escape_debug(out, s);
    out.push_back('"');
    return out;
}

int ascii_u16(std::string_view s) noexcept {
    if (s.empty()) return -1;
    long value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
        if (value > 65535) return -1;
    }
    return static_cast<int>(value);
}

}  // namespace lbconf::text
