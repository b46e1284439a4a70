// Finding where a plain run inside a JSON string ends: at a double quote, a
// backslash or a control character below 0x20.  Both the writer (which escapes
// exactly those bytes) and the reader (which stops at them) copy whole runs.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace lbconf::formats::detail {

constexpr bool is_json_special(unsigned char c) noexcept {
    return c == '"' || c == '\\' || c < 0x20;
}

// The high bit of each byte of `w` that is special.  Only the lowest set bit is
// exact: a borrow may flag bytes above a special one, never below.
constexpr std::uint64_t json_special_bytes(std::uint64_t w) noexcept {
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t highs = 0x8080808080808080u;
    const std::uint64_t quote = w ^ (ones * '"');
    const std::uint64_t backslash = w ^ (ones * '\\');
    return (((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) |
            ((w - ones * 0x20) & ~w)) &
           highs;
}

// The first special byte in [p, end), or end.
inline const char* find_json_special(const char* p, const char* end) noexcept {
    if constexpr (std::endian::native == std::endian::little) {
        while (end - p >= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            if (const std::uint64_t m = json_special_bytes(w)) return p + (std::countr_zero(m) >> 3);
            p += 8;
        }
    }
    while (p < end && !is_json_special(static_cast<unsigned char>(*p))) ++p;
    return p;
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
        scan.special |= json_special_bytes(w);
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
