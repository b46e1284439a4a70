#include "formats/json_writer.hpp"

#include <algorithm>
#include <utility>

#include "formats/record_fields.hpp"
#include "formats/string_scan.hpp"

namespace lbconf::formats::detail {
namespace {

// Copies n bytes; short texts with one or two overlapping moves instead of a call.
inline void copy_text(char* o, const char* p, std::size_t n) noexcept {
    if (n > 16) {
        std::memcpy(o, p, n);
    } else if (n >= 8) {
        std::uint64_t head, tail;
        std::memcpy(&head, p, 8);
        std::memcpy(&tail, p + n - 8, 8);
        std::memcpy(o, &head, 8);
        std::memcpy(o + n - 8, &tail, 8);
    } else if (n >= 4) {
        std::uint32_t head, tail;
        std::memcpy(&head, p, 4);
        std::memcpy(&tail, p + n - 4, 4);
        std::memcpy(o, &head, 4);
        std::memcpy(o + n - 4, &tail, 4);
    } else if (n > 0) {
        o[0] = p[0];
        o[n / 2] = p[n / 2];
        o[n - 1] = p[n - 1];
    }
}

}  // namespace

JsonStringBuffer::JsonStringBuffer() {
    text.resize(1024);
    begin = cur = text.data();
    end = begin + text.size();
    // Resizing fills the new bytes with zeros, so expose only a quarter more than
    // is used; the string's own capacity still doubles, so copies stay rare.
    grow = [](JsonBuffer& b, std::size_t needed) {
        std::string& s = static_cast<JsonStringBuffer&>(b).text;
        const std::size_t used = static_cast<std::size_t>(b.cur - b.begin);
        s.resize(used + std::max(needed, used / 4 + 1024));
        b.begin = s.data();
        b.cur = b.begin + used;
        b.end = b.begin + s.size();
    };
}

void JsonOut::grow(std::size_t n) {
    b_.cur = cur_;
    b_.grow(b_, n);
    cur_ = b_.cur;
    end_ = b_.end;
}

std::string JsonStringBuffer::take() && {
    text.resize(static_cast<std::size_t>(cur - begin));
    return std::move(text);
}

void JsonOut::string(std::string_view s) {
    // Every byte escaped as \u00XX is the longest the text can get.
    room(s.size() * 6 + 2);
    char* o = cur_;
    *o++ = '"';
    const char* p = s.data();
    const JsonTextScan scan = scan_json_text(p, s.size());
    non_ascii_ |= scan.non_ascii;
    if (scan.special == 0) {
        copy_text(o, p, s.size());
        o += s.size();
    } else {
        o = copy_escaped(o, p, p + s.size());
    }
    *o++ = '"';
    cur_ = o;
}

void JsonOut::number(std::uint16_t v) {
    char digits[5];
    const std::string_view text = u16_digits(v, digits);
    put(text.data(), text.size());
}

void write_value(JsonOut& out, const records::List<records::Text>& list) {
    out.put('[');
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i != 0) out.put(',');
        out.string(list[i]);
    }
    out.put(']');
}

void write_value(JsonOut& out, const records::List<records::Policy>& list) {
    out.put('[');
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i != 0) out.put(',');
        out.put('[');
        out.string(list[i].first);
        out.put(',');
        write_value(out, list[i].second);
        out.put(']');
    }
    out.put(']');
}

}  // namespace lbconf::formats::detail
