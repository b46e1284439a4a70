// The binary state of a record: every field of every record in declared order,
// nothing left out, so a record read back has exactly the values written (unlike
// the text formats, which leave neutral values out and read them back as the
// reading default).  Pickling and copying across processes use it.
//
// Layout: "LBCS", a version byte, the kind byte (which record type the state
// holds), an 8-byte checksum of the kind and the body (little-endian), then the
// body.  In the body:
//   text          length (LEB128) and that many UTF-8 bytes
//   path          its text, verbatim
//   optional text 0 (absent) or 1 followed by the text
//   16-bit number 2 bytes, little-endian
//   flag          one byte, 0 or 1
//   record        its fields in declared order
//   list          count (LEB128) and that many items
//   policy        its name text and its list of texts
// The reader checks everything: a state that is cut short, altered, of another
// version or another kind, or not a state at all gives a Failed naming that, never a
// crash; every length and count is bounded by the bytes left, so no state makes it
// allocate more than its records' own size.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "records/description.hpp"
#include "records/ltm.hpp"
#include "records/result.hpp"
#include "text/unicode.hpp"

namespace lbconf::formats {

// The kind byte of each type that has a state.
template <class T>
struct StateKind;
template <> struct StateKind<records::LTM> { static constexpr std::uint8_t value = 1; };
template <> struct StateKind<records::Partition> { static constexpr std::uint8_t value = 2; };
template <> struct StateKind<records::PoolMember> { static constexpr std::uint8_t value = 3; };
template <> struct StateKind<records::MemberFqdn> { static constexpr std::uint8_t value = 4; };
template <> struct StateKind<records::Pool> { static constexpr std::uint8_t value = 5; };
template <> struct StateKind<records::Virtual> { static constexpr std::uint8_t value = 6; };
template <> struct StateKind<records::Snat> { static constexpr std::uint8_t value = 7; };
template <> struct StateKind<records::SnatPool> { static constexpr std::uint8_t value = 8; };
template <> struct StateKind<records::Profile> { static constexpr std::uint8_t value = 9; };
template <> struct StateKind<records::LtmPath> { static constexpr std::uint8_t value = 10; };

inline constexpr char kStateMagic[4] = {'L', 'B', 'C', 'S'};
inline constexpr std::uint8_t kStateVersion = 1;
inline constexpr std::size_t kStateHeaderSize = 4 + 1 + 1 + 8;

// The area a state is written into, filled through `cur` up to `end`.  When a write
// needs more bytes than are left, the writer calls `grow` with that number; it must
// make at least that many available after `cur`, keeping the bytes before it and
// updating all three pointers (the area may move), or throw.  A caller that supplies
// its own area (a bytes object) has the state land there uncopied.
struct StateBuffer {
    char* begin = nullptr;
    char* cur = nullptr;
    char* end = nullptr;
    void (*grow)(StateBuffer& buffer, std::size_t needed) = nullptr;
};

// The checksum stored in a state's header: 64 bits over the kind and the body,
// each step a bijection of its lane, so any single changed word always changes it.
std::uint64_t state_checksum(std::uint8_t kind, std::string_view body) noexcept;

// The kind byte of a well-formed state (magic, version, checksum all checked), or
// why the bytes are no state this build reads.  The body is checked by from_state.
records::Result<std::uint8_t> state_kind(std::string_view state);

namespace detail::binary {

// A buffer held in a std::string, for to_state.
struct StringStateBuffer : StateBuffer {
    StringStateBuffer() { grow = &StringStateBuffer::enlarge; }
    StringStateBuffer(const StringStateBuffer&) = delete;
    StringStateBuffer& operator=(const StringStateBuffer&) = delete;
    std::string take() && {
        data.resize(static_cast<std::size_t>(cur - begin));
        return std::move(data);
    }
    static void enlarge(StateBuffer& buffer, std::size_t needed) {
        auto& self = static_cast<StringStateBuffer&>(buffer);
        const std::size_t used = static_cast<std::size_t>(self.cur - self.begin);
        self.data.resize(std::max(2 * self.data.size(), used + needed + 64));
        self.begin = self.data.data();
        self.cur = self.begin + used;
        self.end = self.begin + self.data.size();
    }
    std::string data;
};

// Where the settings of one type were last written (see put_with_settings).
template <class T>
struct WrittenSettings {
    const T* settings = nullptr;
    std::size_t from = 0;
    std::size_t size = 0;
};

// Writes into the caller's buffer, making room before each write.
class Writer {
public:
    explicit Writer(StateBuffer& buffer) noexcept : b_(buffer) {}

    std::size_t offset() const noexcept { return static_cast<std::size_t>(b_.cur - b_.begin); }
    // Writes again the n bytes written at `from`.
    void repeat(std::size_t from, std::size_t n) {
        room(n);
        std::memcpy(b_.cur, b_.begin + from, n);
        b_.cur += n;
    }
    template <class T>
    WrittenSettings<T>& written() noexcept {
        return std::get<WrittenSettings<T>>(written_);
    }

    void byte(std::uint8_t b) {
        room(1);
        *b_.cur++ = static_cast<char>(b);
    }
    void varint(std::uint64_t v) {
        room(10);
        while (v >= 0x80) {
            *b_.cur++ = static_cast<char>((v & 0x7F) | 0x80);
            v >>= 7;
        }
        *b_.cur++ = static_cast<char>(v);
    }
    void text(std::string_view s) {
        room(10 + s.size());
        varint(s.size());
        if (!s.empty()) std::memcpy(b_.cur, s.data(), s.size());
        b_.cur += s.size();
    }
    // A text held inline: its length (at most 15, so one LEB128 byte), then its whole
    // 16-byte object is copied (one fixed-size move rather than a copy sized at run
    // time), the bytes past its end overwritten by the next write.
    void inline_text(const text::Text& t) {
        room(1 + 16);
        *b_.cur++ = static_cast<char>(t.size());
        std::memcpy(b_.cur, t.data(), 16);
        b_.cur += t.size();
    }

private:
    void room(std::size_t n) {
        if (static_cast<std::size_t>(b_.end - b_.cur) < n) b_.grow(b_, n);
    }
    StateBuffer& b_;
    std::tuple<WrittenSettings<records::MemberSettings>, WrittenSettings<records::VirtualSettings>> written_;
};

template <class Out>
void put(Out& out, const text::Text& t) {
    if (t.is_inline())
        out.inline_text(t);
    else
        out.text(t.view());
}
template <class Out> void put(Out& out, const records::LtmPath& p) { put(out, p.val); }
template <class Out>
void put(Out& out, const std::optional<text::Text>& t) {
    out.byte(t ? 1 : 0);
    if (t) put(out, *t);
}
template <class Out>
void put(Out& out, std::uint16_t v) {
    out.byte(static_cast<std::uint8_t>(v & 0xFF));
    out.byte(static_cast<std::uint8_t>(v >> 8));
}
template <class Out> void put(Out& out, bool b) { out.byte(b ? 1 : 0); }
template <class Out, records::Described R> void put(Out& out, const R& record);
template <class Out> void put(Out& out, const records::Policy& policy);
template <class Out, class T>
void put(Out& out, const records::List<T>& list) {
    out.varint(list.size());
    for (const T& item : list) put(out, item);
}
template <class Out>
void put(Out& out, const records::Policy& policy) {
    put(out, policy.first);
    put(out, policy.second);
}
template <class Out, records::Described R>
void put_with_settings(Out& out, const R& record);
template <class Out, records::Described R>
void put(Out& out, const R& record) {
    if constexpr (records::HasSettings<R>) {
        if constexpr (records::boxed_fields_adjacent<R>()) {
            put_with_settings(out, record);
            return;
        }
    }
    records::for_each_field<R>([&](const auto& f) { put(out, f.get(record)); });
}
// Records of a kind mostly share their boxed settings (records::Box): when a
// record's settings are the very ones the last such record had, their bytes are
// copied from where they were written then instead of being encoded again.
template <class Out, records::Described R>
void put_with_settings(Out& out, const R& record) {
    using T = typename records::Description<R>::Settings;
    const T* settings = &(record.*records::Description<R>::box).get();
    WrittenSettings<T>& last = out.template written<T>();
    const bool repeated = last.settings == settings;
    bool first = true;
    records::for_each_field<R>([&](const auto& f) {
        if constexpr (std::decay_t<decltype(f)>::boxed) {
            if (repeated) {
                if (first) out.repeat(last.from, last.size);
            } else {
                if (first) last.from = out.offset();
                put(out, f.get(record));
                last.size = out.offset() - last.from;
            }
            first = false;
        } else {
            put(out, f.get(record));
        }
    });
    last.settings = settings;
}

// The settings of one type read lately: those recently kept, and the last ones as
// kept (null: the defaults) and as they were written.
template <class T>
struct SettingsMemo {
    records::RecentSettings<T> recent;
    const T* last = nullptr;
    std::string_view last_bytes;
};

// Reads a body, remembering the first thing wrong with it.
class Reader {
public:
    // Texts longer than a Text holds inline go into `arena` when one is given.
    explicit Reader(std::string_view body, text::TextArena* arena = nullptr) noexcept
        : p_(body.data()), end_(body.data() + body.size()), arena_(arena) {}
    text::TextArena* arena() const noexcept { return arena_; }

    std::size_t left() const noexcept { return static_cast<std::size_t>(end_ - p_); }
    bool at_end() const noexcept { return p_ == end_; }
    const char* error() const noexcept { return error_; }
    bool fail(const char* why) noexcept {
        if (error_ == nullptr) error_ = why;
        return false;
    }

    bool byte(std::uint8_t& b) noexcept {
        if (p_ == end_) return fail("it ends inside a record");
        b = static_cast<std::uint8_t>(*p_++);
        return true;
    }
    bool varint(std::uint64_t& v) noexcept {
        if (p_ != end_ && static_cast<unsigned char>(*p_) < 0x80) {
            v = static_cast<unsigned char>(*p_++);
            return true;
        }
        return long_varint(v);
    }
    // A length and that many bytes of UTF-8.
    bool text(std::string_view& s) noexcept {
        std::uint64_t n = 0;
        if (!varint(n)) return false;
        if (n > left()) return fail("a text runs past its end");
        s = std::string_view(p_, static_cast<std::size_t>(n));
        if (!lbconf::text::is_utf8(s)) return fail("a text is not UTF-8");
        p_ += n;
        return true;
    }
    // A text of at most 15 bytes, all ASCII, read without a call when 16 bytes can be
    // loaded after its length; false (nothing read) for any other text.
    bool quick_text(text::Text& t) noexcept {
        if (static_cast<std::size_t>(end_ - p_) < 17) return false;
        const auto n = static_cast<unsigned char>(*p_);
        if (n > text::Text::inline_capacity) return false;
        const auto [lo, hi] = text::Text::masked_words(p_ + 1, n);
        if (((lo | hi) & 0x8080808080808080ULL) != 0) return false;
        t = text::Text::inline_from_words(lo, hi, n);
        p_ += 1 + n;
        return true;
    }
    // A count of items that take at least `min_size` bytes each.
    bool count(std::size_t& n, std::size_t min_size) noexcept;

    const char* position() const noexcept { return p_; }
    // Steps over the next bytes when they are `bytes` (never when it is empty).
    bool skip_if_next(std::string_view bytes) noexcept {
        if (bytes.empty() || bytes.size() > left() || std::memcmp(p_, bytes.data(), bytes.size()) != 0) return false;
        p_ += bytes.size();
        return true;
    }

    // What get_with_settings remembers of the settings of each type.
    template <class T>
    SettingsMemo<T>& memo() noexcept {
        return std::get<SettingsMemo<T>>(memos_);
    }

private:
    bool long_varint(std::uint64_t& v) noexcept;
    const char* p_;
    const char* end_;
    const char* error_ = nullptr;
    text::TextArena* arena_;
    std::tuple<SettingsMemo<records::MemberSettings>, SettingsMemo<records::VirtualSettings>> memos_;
};

// The fewest bytes a value of each type takes in a body (bounds list counts).
template <class T> struct MinSize { static constexpr std::size_t value = 1; };
template <> struct MinSize<std::uint16_t> { static constexpr std::size_t value = 2; };
template <> struct MinSize<records::Policy> { static constexpr std::size_t value = 2; };
template <records::Described R>
struct MinSize<R> {
    static constexpr std::size_t value = [] {
        std::size_t n = 0;
        records::for_each_field<R>([&](const auto& f) {
            n += MinSize<typename std::decay_t<decltype(f)>::Member>::value;
        });
        return n;
    }();
};

inline bool get(Reader& in, text::Text& t) {
    if (in.quick_text(t)) return true;
    std::string_view s;
    if (!in.text(s)) return false;
    t = text::Text::in_arena(s, in.arena());
    return true;
}
inline bool get(Reader& in, records::LtmPath& p) { return get(in, p.val); }
inline bool get(Reader& in, std::optional<text::Text>& t) {
    std::uint8_t present = 0;
    if (!in.byte(present)) return false;
    if (present == 0) {
        t.reset();
        return true;
    }
    if (present != 1) return in.fail("an optional text is marked neither absent nor present");
    return get(in, t.emplace());
}
inline bool get(Reader& in, std::uint16_t& v) {
    std::uint8_t lo = 0, hi = 0;
    if (!in.byte(lo) || !in.byte(hi)) return false;
    v = static_cast<std::uint16_t>(lo | (hi << 8));
    return true;
}
inline bool get(Reader& in, bool& b) {
    std::uint8_t v = 0;
    if (!in.byte(v)) return false;
    if (v > 1) return in.fail("a flag is neither 0 nor 1");
    b = v == 1;
    return true;
}
template <records::Described R> bool get(Reader& in, R& record);
inline bool get(Reader& in, records::Policy& policy);
template <class T>
bool get(Reader& in, records::List<T>& list) {
    std::size_t n = 0;
    if (!in.count(n, MinSize<T>::value)) return false;
    list.clear();
    text::reserve_in(list, n, in.arena());
    for (std::size_t i = 0; i < n; ++i)
        if (!get(in, list.emplace_back())) return false;
    return true;
}
inline bool get(Reader& in, records::Policy& policy) { return get(in, policy.first) && get(in, policy.second); }
template <records::Described R>
bool get_with_settings(Reader& in, R& record);
template <records::Described R>
bool get(Reader& in, R& record) {
    if constexpr (records::HasSettings<R>) {
        return get_with_settings(in, record);
    } else {
        // Straight into the fields, in declared order; stops at the first failure.
        const bool failed = records::any_field<R>([&](const auto& f) { return !get(in, f.get(record)); });
        return !failed;
    }
}
// A record's boxed settings are read into a value of their own first, then shared
// with equal settings read before (records::Box::kept) instead of each record
// holding a copy.  When they are written as one run of bytes and those are the
// bytes of the last such record's settings, which is the rule, they are not read
// again: the encoding is the same for the same settings.
template <records::Described R>
bool get_with_settings(Reader& in, R& record) {
    using T = typename records::Description<R>::Settings;
    constexpr bool adjacent = records::boxed_fields_adjacent<R>();
    SettingsMemo<T>& memo = in.memo<T>();
    T settings;
    const char* from = nullptr;  // where the settings' bytes begin and end
    const char* to = nullptr;
    bool repeated = false;
    const bool failed = records::any_field<R>([&](const auto& f) {
        if constexpr (std::decay_t<decltype(f)>::boxed) {
            if (from == nullptr) {  // the first of the settings' fields
                from = in.position();
                repeated = adjacent && in.arena() != nullptr && in.skip_if_next(memo.last_bytes);
            }
            if (repeated) return false;
            const bool read = get(in, settings.*(f.where.member));
            to = in.position();
            return !read;
        } else {
            return !get(in, f.get(record));
        }
    });
    if (failed) return false;
    auto& box = record.*records::Description<R>::box;
    if (repeated) {
        box = memo.last != nullptr ? records::Box<T>::shared(memo.last) : records::Box<T>{};
        return true;
    }
    box = records::Box<T>::kept(std::move(settings), &memo.recent, in.arena());
    memo.last = box.if_shared();
    memo.last_bytes = adjacent ? std::string_view(from, static_cast<std::size_t>(to - from)) : std::string_view{};
    return true;
}

// Checks the header (and that it holds `kind`); gives the body or the failure.
records::Result<std::string_view> body_of(std::string_view state, std::uint8_t kind);

}  // namespace detail::binary

// Writes the state of `value` into the buffer from its `cur` on; `cur` ends just
// after it.
template <class T>
void write_state(const T& value, StateBuffer& buffer) {
    if (static_cast<std::size_t>(buffer.end - buffer.cur) < kStateHeaderSize) buffer.grow(buffer, kStateHeaderSize);
    const std::size_t start = static_cast<std::size_t>(buffer.cur - buffer.begin);
    buffer.cur += kStateHeaderSize;
    detail::binary::Writer body(buffer);
    detail::binary::put(body, value);
    char* out = buffer.begin + start;  // the buffer may have moved
    constexpr std::uint8_t kind = StateKind<T>::value;
    std::memcpy(out, kStateMagic, 4);
    out[4] = static_cast<char>(kStateVersion);
    out[5] = static_cast<char>(kind);
    const std::uint64_t sum = state_checksum(
        kind, std::string_view(out + kStateHeaderSize, static_cast<std::size_t>(buffer.cur - out) - kStateHeaderSize));
    for (int i = 0; i < 8; ++i) out[6 + i] = static_cast<char>((sum >> (8 * i)) & 0xFF);
}

// The state of `value` in a string of its own.
template <class T>
std::string to_state(const T& value) {
    detail::binary::StringStateBuffer buffer;
    write_state(value, buffer);
    return std::move(buffer).take();
}

// The value a body holds whose header state_kind has accepted as of kind T; its
// longer texts go into `arena` when one is given, which must outlive the value.
template <class T>
records::Result<T> read_body(std::string_view body, text::TextArena* arena = nullptr) {
    detail::binary::Reader in(body, arena);
    T value{};
    if (detail::binary::get(in, value) && (in.at_end() || in.fail("bytes follow the value")))
        return value;
    return records::Failed{std::string("the state is damaged: ") + in.error()};
}

// The value a state of kind T holds; otherwise why it is none.
template <class T>
records::Result<T> from_state(std::string_view state) {
    records::Result<std::string_view> body = detail::binary::body_of(state, StateKind<T>::value);
    if (!body.ok()) return records::Failed{body.error()};
    return read_body<T>(body.value());
}

}  // namespace lbconf::formats
