/*
 * Writes TOML text into a string buffer through a raw cursor: `room` is asked for enough space
 * before bytes are stored, and `take` trims the buffer to what was written. Table headers come
 * from a dotted key path kept alongside the output. Text lists are written as inline arrays, and
 * each policy as a two-element array of its name and its list.
 */
#include "formats/toml_writer.hpp"

#include <algorithm>

#include "formats/record_fields.hpp"
#include "formats/string_scan.hpp"

namespace lbconf::formats::detail {

TomlOut::TomlOut() {
    buf_.resize(4096);
    cur_ = buf_.data();
    end_ = cur_ + buf_.size();
}

void TomlOut::grow(std::size_t n) {
    // Resizing zero-fills the new bytes, so expose only a quarter more than is used;
    // the string's own capacity still doubles, so copies stay rare.
    const std::size_t used = static_cast<std::size_t>(cur_ - buf_.data());
    // For example, with 40000 bytes used and n of 10, the buffer becomes 40000 + max(10, 14000) =
    // 54000 bytes.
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
    o = copy_escaped<true>(o, s.data(), s.data() + s.size());
    *o++ = '"';
    cur_ = o;
}

void TomlOut::number(std::uint16_t v) {
    // Five digits are enough for 65535.
    char digits[5];
    const std::string_view text = u16_digits(v, digits);
    put(text.data(), text.size());
}

std::size_t TomlOut::enter(std::string_view key) {
    // Returns the path length before the key, so the path can be cut back to it once the table is
    // done.
    const std::size_t mark = path_.size();
    if (mark != 0) path_.push_back('.');
    path_.append(key);
    return mark;
}

void TomlOut::header(bool array_element) {
    // At most six bytes besides the path: the leading newline, two brackets on each side and the
    // closing newline.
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

void write_toml_value(TomlOut& out, const records::List<records::Text>& list) {
    out.put('[');
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i != 0) out.put(", ", 2);
        out.string(list[i]);
    }
    out.put(']');
}

void write_toml_value(TomlOut& out, const records::List<records::Policy>& list) {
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
