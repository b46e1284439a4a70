// Finding where a plain run inside a quoted string ends: at a double quote, a
// backslash or a control character below 0x20 (and, for TOML, DEL).  The JSON and
// TOML writers escape exactly those bytes and copy whole runs between them; the
// JSON reader stops at them.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace lbconf::formats::detail {

template <bool WithDel = false>
constexpr bool is_special(unsigned char c) noexcept {
    return c == '"' || c == '\\' || c < 0x20 || (WithDel && c == 0x7F);
}

// The high bit of each byte of `w` that is special.  Only the lowest set bit is
// exact: a borrow may flag bytes above a special one, never below.
template <bool WithDel = false>
constexpr std::uint64_t special_bytes(std::uint64_t w) noexcept {
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t highs = 0x8080808080808080u;
    const std::uint64_t quote = w ^ (ones * '"');
    const std::uint64_t backslash = w ^ (ones * '\\');
    std::uint64_t found = ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) | ((w - ones * 0x20) & ~w);
    if constexpr (WithDel) {
        const std::uint64_t del = w ^ (ones * 0x7F);
        found |= (del - ones) & ~del;
    }
    return found & highs;
}

// The first special byte in [p, end), or end.
template <bool WithDel = false>
const char* find_special(const char* p, const char* end) noexcept {
    if constexpr (std::endian::native == std::endian::little) {
        while (end - p >= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            if (const std::uint64_t m = special_bytes<WithDel>(w)) return p + (std::countr_zero(m) >> 3);
            p += 8;
        }
    }
    while (p < end && !is_special<WithDel>(static_cast<unsigned char>(*p))) ++p;
    return p;
}

// Writes the escape of one special byte (\" \\ \b \t \n \f \r, else \u00XX); at
// most six bytes.
inline char* write_escape(char* o, unsigned char c) noexcept {
    constexpr char kHex[] = "0123456789abcdef";
    *o++ = '\\';
    switch (c) {
        case '"': *o++ = '"'; break;
        case '\\': *o++ = '\\'; break;
        case '\b': *o++ = 'b'; break;
        case '\t': *o++ = 't'; break;
        case '\n': *o++ = 'n'; break;
        case '\f': *o++ = 'f'; break;
        case '\r': *o++ = 'r'; break;
        default:
            std::memcpy(o, "u00", 3);
            o[3] = kHex[c >> 4];
            o[4] = kHex[c & 0xF];
            o += 5;
    }
    return o;
}

// Copies [p, end) to o with the special bytes escaped; returns the end of the output
// (at most six bytes per input byte).
template <bool WithDel = false>
char* copy_escaped(char* o, const char* p, const char* end) noexcept {
    for (;;) {
        const char* q = find_special<WithDel>(p, end);
        std::memcpy(o, p, static_cast<std::size_t>(q - p));
        o += q - p;
        if (q == end) return o;
        o = write_escape(o, static_cast<unsigned char>(*q));
        p = q + 1;
    }
}

// What a text holds, as the high bit of some byte in each mask.
struct JsonTextScan {
    std::uint64_t special = 0;    // a byte that needs an escape in JSON
    std::uint64_t non_ascii = 0;  // a byte above 0x7F
};

// Scans the n bytes at p eight at a time; a short text is covered by one or two
// overlapping loads instead of a byte loop.  A mask is not zero exactly when such
// a byte is there, whatever the byte order.
inline JsonTextScan scan_json_text(const char* p, std::size_t n) noexcept {
    constexpr std::uint64_t highs = 0x8080808080808080u;
    JsonTextScan scan;
    const auto add = [&scan](std::uint64_t w) {
        scan.special |= special_bytes(w);
        scan.non_ascii |= w & highs;
    };
    std::uint64_t w;
    if (n >= 8) {
        const char* const last = p + n - 8;
        for (; p < last; p += 8) {
            std::memcpy(&w, p, 8);
            add(w);
        }
        std::memcpy(&w, last, 8);
        add(w);
    } else if (n >= 4) {
        std::uint32_t head, tail;
        std::memcpy(&head, p, 4);
        std::memcpy(&tail, p + n - 4, 4);
        add(head | std::uint64_t{tail} << 32);
    } else if (n > 0) {
        // The first, middle and last bytes cover a text of up to three; the other
        // bytes are a plain letter.
        add(0x6161616161000000u | static_cast<unsigned char>(p[0]) |
            std::uint64_t{static_cast<unsigned char>(p[n / 2])} << 8 |
            std::uint64_t{static_cast<unsigned char>(p[n - 1])} << 16);
    }
    return scan;
}

}  // namespace lbconf::formats::detail
