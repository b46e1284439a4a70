#include "formats/toml_writer.hpp"
#include "formats/record_fields.hpp"

#include <algorithm>
#include <bit>

namespace lbconf::formats::detail {
namespace {

constexpr char kHex[] = "0123456789abcdef";

constexpr bool needs_escape(unsigned char c) noexcept { return c == '"' || c == '\\' || c < 0x20 || c == 0x7F; }

// The high bit of each byte of `w` that needs an escape.  Only the lowest set bit
// is exact: a borrow may flag bytes above one that does, never below.
constexpr std::uint64_t escape_bytes(std::uint64_t w) noexcept {
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t highs = 0x8080808080808080u;
    const std::uint64_t quote = w ^ (ones * '"');
    const std::uint64_t backslash = w ^ (ones * '\\');
    const std::uint64_t del = w ^ (ones * 0x7F);
    return (((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) | ((del - ones) & ~del) |
            ((w - ones * 0x20) & ~w)) &
           highs;
}

// The first byte in [p, end) that needs an escape, or end.
const char* find_escape(const char* p, const char* end) noexcept {
    if constexpr (std::endian::native == std::endian::little) {
        while (end - p >= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            if (const std::uint64_t m = escape_bytes(w)) return p + (std::countr_zero(m) >> 3);
            p += 8;
        }
    }
    while (p < end && !needs_escape(static_cast<unsigned char>(*p))) ++p;
    return p;
}

// Writes the escape of one byte; at most six bytes.
char* escape(char* o, unsigned char c) noexcept {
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

}  // namespace

TomlOut::TomlOut() {
    buf_.resize(4096);
    cur_ = buf_.data();
    end_ = cur_ + buf_.size();
}

void TomlOut::grow(std::size_t n) {
    // Resizing zero-fills the new bytes, so expose only a quarter more than is used;
    // the string's own capacity still doubles, so copies stay rare.
    const std::size_t used = static_cast<std::size_t>(cur_ - buf_.data());
    buf_.resize(used + std::max(n, used / 4 + 4096));
    cur_ = buf_.data() + used;
    end_ = buf_.data() + buf_.size();
}

std::string TomlOut::take() && {
    buf_.resize(static_cast<std::size_t>(cur_ - buf_.data()));
    return std::move(buf_);
}

void TomlOut::string(std::string_view s) {
    // Every byte escaped as \u00XX is the longest the text can get.
    room(s.size() * 6 + 2);
    char* o = cur_;
    *o++ = '"';
    const char* p = s.data();
    const char* const end = p + s.size();
    for (;;) {
        const char* q = find_escape(p, end);
        std::memcpy(o, p, static_cast<std::size_t>(q - p));
        o += q - p;
        if (q == end) break;
        o = escape(o, static_cast<unsigned char>(*q));
        p = q + 1;
    }
    *o++ = '"';
    cur_ = o;
}

void TomlOut::number(std::uint16_t v) {
    char digits[5];
    const std::string_view text = u16_digits(v, digits);
    put(text.data(), text.size());
}

std::size_t TomlOut::enter(std::string_view key) {
    const std::size_t mark = path_.size();
    if (mark != 0) path_.push_back('.');
    path_.append(key);
    return mark;
}

void TomlOut::header(bool array_element) {
    room(path_.size() + 6);
    if (!empty()) *cur_++ = '\n';
    *cur_++ = '[';
    if (array_element) *cur_++ = '[';
    std::memcpy(cur_, path_.data(), path_.size());
    cur_ += path_.size();
    *cur_++ = ']';
    if (array_element) *cur_++ = ']';
    *cur_++ = '\n';
}

void write_toml_value(TomlOut& out, const std::vector<std::string>& list) {
    out.put('[');
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i != 0) out.put(", ", 2);
        out.string(list[i]);
    }
    out.put(']');
}

void write_toml_value(TomlOut& out, const std::vector<ltm::PolicyEntry>& list) {
    out.put('[');
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i != 0) out.put(", ", 2);
        out.put('[');
        out.string(list[i].first);
        out.put(", ", 2);
        write_toml_value(out, list[i].second);
        out.put(']');
    }
    out.put(']');
}

}  // namespace lbconf::formats::detail
