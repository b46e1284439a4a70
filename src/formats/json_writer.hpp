// Compact JSON text of a described record, written in one pass into one growing
// buffer: keys in declared order, fields the record leaves out skipped, no white
// space anywhere.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/description.hpp"
#include "formats/write_cursor.hpp"

namespace lbconf::formats {

// The area JSON text is written into, filled through `cur` up to `end`.  When a
// write needs more bytes than are left, the writer calls `grow` with that number;
// it must make at least that many available after `cur`, keeping the bytes before
// it and updating all three pointers (the area may move), or throw.  A caller that
// supplies its own area can have the text land in its final object uncopied.
struct JsonBuffer {
    char* begin = nullptr;
    char* cur = nullptr;
    char* end = nullptr;
    void (*grow)(JsonBuffer& buffer, std::size_t needed) = nullptr;
    // Set by the writer once it has written a byte above 0x7F: while it stays
    // false the text is ASCII, which a caller can take over without decoding.
    bool non_ascii = false;
};

}  // namespace lbconf::formats

namespace lbconf::formats::detail {

// A buffer held in a std::string, for to_json.
struct JsonStringBuffer : JsonBuffer {
    JsonStringBuffer();
    JsonStringBuffer(const JsonStringBuffer&) = delete;
    JsonStringBuffer& operator=(const JsonStringBuffer&) = delete;
    std::string take() &&;

    std::string text;
};

// Writes into a buffer through a cursor of its own, which goes back to the buffer
// when the writer is done (and before the buffer grows).  Each write makes room
// for itself first.
class JsonOut : public WriteCursor<JsonOut> {
public:
    explicit JsonOut(JsonBuffer& buffer) noexcept : b_(buffer) {
        cur_ = buffer.cur;
        end_ = buffer.end;
    }
    ~JsonOut() {
        b_.cur = cur_;
        if (non_ascii_ != 0) b_.non_ascii = true;
    }
    JsonOut(const JsonOut&) = delete;
    JsonOut& operator=(const JsonOut&) = delete;

    // The text in double quotes with the escapes JSON needs and nothing more.
    void string(std::string_view s);
    void number(std::uint16_t v);

private:
    friend class WriteCursor<JsonOut>;
    void grow(std::size_t n);

    JsonBuffer& b_;
    std::uint64_t non_ascii_ = 0;
};

// ,"key": for field I of R; the first field written drops the comma.
template <class R, std::size_t I>
struct JsonKeyToken {
    static constexpr std::string_view key = records::field_at<R, I>.key;
    static constexpr std::array<char, key.size() + 4> text = [] {
        std::array<char, key.size() + 4> t{};
        t[0] = ',';
        t[1] = '"';
        for (std::size_t i = 0; i < key.size(); ++i) t[i + 2] = key[i];
        t[key.size() + 2] = '"';
        t[key.size() + 3] = ':';
        return t;
    }();
};

template <records::Described R>
void write_record(JsonOut& out, const R& r);

inline void write_value(JsonOut& out, const records::Text& s) { out.string(s); }
inline void write_value(JsonOut& out, const records::LtmPath& p) { out.string(p.val); }
inline void write_value(JsonOut& out, std::uint16_t v) { out.number(v); }
inline void write_value(JsonOut& out, bool b) {
    if (b) {
        out.put("true", 4);
    } else {
        out.put("false", 5);
    }
}
// Records leave absent optionals out; a description that keeps one gets null.
inline void write_value(JsonOut& out, const std::optional<records::Text>& s) {
    if (s) {
        out.string(*s);
    } else {
        out.put("null", 4);
    }
}
void write_value(JsonOut& out, const records::List<records::Text>& list);
void write_value(JsonOut& out, const records::List<records::Policy>& list);

template <records::Described R>
void write_value(JsonOut& out, const R& r) {
    write_record(out, r);
}

template <records::Described R>
void write_value(JsonOut& out, const records::List<R>& list) {
    out.put('[');
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i != 0) out.put(',');
        write_record(out, list[i]);
    }
    out.put(']');
}

template <class R, std::size_t I>
void write_field(JsonOut& out, const R& r, bool& first) {
    constexpr const auto& f = records::field_at<R, I>;
    if (f.omitted(r)) return;
    constexpr const auto& token = JsonKeyToken<R, I>::text;
    const std::size_t skip = first ? 1 : 0;
    out.put(token.data() + skip, token.size() - skip);
    first = false;
    write_value(out, f.get(r));
}

template <records::Described R>
void write_record(JsonOut& out, const R& r) {
    out.put('{');
    bool first = true;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (write_field<R, I>(out, r, first), ...);
    }(std::make_index_sequence<records::field_count<R>>{});
    out.put('}');
}

}  // namespace lbconf::formats::detail
