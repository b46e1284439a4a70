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

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/description.hpp"
#include "records/ltm.hpp"
#include "records/result.hpp"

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

// The checksum stored in a state's header: 64 bits over the kind and the body,
// each step a bijection of its lane, so any single changed word always changes it.
std::uint64_t state_checksum(std::uint8_t kind, std::string_view body) noexcept;

// The kind byte of a well-formed state (magic, version, checksum all checked), or
// why the bytes are no state this build reads.  The body is checked by from_state.
records::Result<std::uint8_t> state_kind(std::string_view state);

namespace detail::binary {

// Counts the bytes a state takes.
class Counter {
public:
    void byte(std::uint8_t) noexcept { ++n_; }
    void bytes(const char*, std::size_t n) noexcept { n_ += n; }
    void varint(std::uint64_t v) noexcept {
        do {
            ++n_;
            v >>= 7;
        } while (v != 0);
    }
    std::size_t size() const noexcept { return n_; }

private:
    std::size_t n_ = 0;
};

// Writes a state into an area the Counter sized.
class Writer {
public:
    explicit Writer(char* out) noexcept : p_(out) {}
    void byte(std::uint8_t b) noexcept { *p_++ = static_cast<char>(b); }
    void bytes(const char* s, std::size_t n) noexcept {
        if (n != 0) std::memcpy(p_, s, n);
        p_ += n;
    }
    void varint(std::uint64_t v) noexcept {
        while (v >= 0x80) {
            *p_++ = static_cast<char>((v & 0x7F) | 0x80);
            v >>= 7;
        }
        *p_++ = static_cast<char>(v);
    }
    char* position() const noexcept { return p_; }

private:
    char* p_;
};

template <class Out>
void put(Out& out, std::string_view s) {
    out.varint(s.size());
    out.bytes(s.data(), s.size());
}

template <class Out> void put(Out& out, const text::Text& t) { put(out, t.view()); }
template <class Out> void put(Out& out, const records::LtmPath& p) { put(out, p.val.view()); }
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
void put(Out& out, const std::vector<T>& list) {
    out.varint(list.size());
    for (const T& item : list) put(out, item);
}
template <class Out>
void put(Out& out, const records::Policy& policy) {
    put(out, policy.first);
    put(out, policy.second);
}
template <class Out, records::Described R>
void put(Out& out, const R& record) {
    records::for_each_field<R>([&](const auto& f) { put(out, f.get(record)); });
}

// Reads a body, remembering the first thing wrong with it.
class Reader {
public:
    explicit Reader(std::string_view body) noexcept : p_(body.data()), end_(body.data() + body.size()) {}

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
    bool varint(std::uint64_t& v) noexcept;
    // A text of `n` bytes (checked against what is left and for UTF-8).
    bool text(std::string_view& s) noexcept;
    // A count of items that take at least `min_size` bytes each.
    bool count(std::size_t& n, std::size_t min_size) noexcept;

private:
    const char* p_;
    const char* end_;
    const char* error_ = nullptr;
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
    std::string_view s;
    if (!in.text(s)) return false;
    t = s;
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
bool get(Reader& in, std::vector<T>& list) {
    std::size_t n = 0;
    if (!in.count(n, MinSize<T>::value)) return false;
    list.clear();
    list.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        if (!get(in, list.emplace_back())) return false;
    return true;
}
inline bool get(Reader& in, records::Policy& policy) { return get(in, policy.first) && get(in, policy.second); }
template <records::Described R>
bool get(Reader& in, R& record) {
    const bool failed = records::any_field<R>([&](const auto& f) {
        typename std::decay_t<decltype(f)>::Member value{};
        if (!get(in, value)) return true;
        f.get(record) = std::move(value);
        return false;
    });
    return !failed;
}

// Checks the header (and that it holds `kind`); gives the body or the failure.
records::Result<std::string_view> body_of(std::string_view state, std::uint8_t kind);

}  // namespace detail::binary

// The size of the state of `value`, header included.
template <class T>
std::size_t state_size(const T& value) {
    detail::binary::Counter counter;
    detail::binary::put(counter, value);
    return kStateHeaderSize + counter.size();
}

// Writes the state of `value` into out[0, state_size(value)).
template <class T>
void write_state(const T& value, char* out) {
    detail::binary::Writer body(out + kStateHeaderSize);
    detail::binary::put(body, value);
    constexpr std::uint8_t kind = StateKind<T>::value;
    std::memcpy(out, kStateMagic, 4);
    out[4] = static_cast<char>(kStateVersion);
    out[5] = static_cast<char>(kind);
    const std::uint64_t sum = state_checksum(
        kind, std::string_view(out + kStateHeaderSize, static_cast<std::size_t>(body.position() - out) - kStateHeaderSize));
    for (int i = 0; i < 8; ++i) out[6 + i] = static_cast<char>((sum >> (8 * i)) & 0xFF);
}

template <class T>
std::string to_state(const T& value) {
    std::string out(state_size(value), '\0');
    write_state(value, out.data());
    return out;
}

// The value a body holds whose header state_kind has accepted as of kind T.
template <class T>
records::Result<T> read_body(std::string_view body) {
    detail::binary::Reader in(body);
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
