// The binary state of a record: every field of every record in declared order,
// nothing left out, so a record read back has exactly the values written (unlike
// the text formats, which leave neutral values out and read them back as the
// reading default).  Pickling and copying across processes use it.
//
// Layout: "LBCS", a version byte, the kind byte (which record type the state
// holds), an 8-byte checksum of the kind and the body (little-endian), then the
// body.  Version 2, which this build writes, puts the bytes of the texts longer than
// 15 bytes apart, after the values, so that a reader checks and copies them all at
// once and equal long texts are stored once:
//   body          the values, then the texts' bytes, then their size (8 bytes,
//                 little-endian)
//   text          of n <= 15 bytes: n (one byte) and its bytes;
//                 longer: LEB128 of 16 + 2 * (n - 16) when its bytes are the next
//                 n bytes of the texts not yet used, or of 17 + 2 * (n - 16)
//                 followed by LEB128 of how far back in the bytes used so far its
//                 bytes begin (a text equal to one before it)
//   path          its text, verbatim
//   optional text 0 (absent) or 1 followed by the text
//   16-bit number 2 bytes, little-endian
//   flag          one byte, 0 or 1
//   record        its fields in declared order; before the first of the fields it
//                 keeps in a box (records::Box) stands a slot number: 1 to 8 when
//                 the box holds the settings that the body wrote in full into that
//                 slot, and those fields are then left out; else 0, and the settings
//                 written in full take the next slot, 1 to 8 and round again, apart
//                 for each type of settings
//   list          count (LEB128) and that many items
//   policy        its name text and its list of texts
// Version 1, still read, has no texts apart (every text is its length in LEB128 and
// its bytes) and writes boxed fields in full like any other.
// The reader checks everything: a state that is cut short, altered, of another
// version or another kind, or not a state at all gives a Failed naming that, never a
// crash; every length and count is bounded by the bytes left, so no state makes it
// allocate more than its records' own size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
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
// The version written; states of every version from 1 up to it are read.
inline constexpr std::uint8_t kStateVersion = 2;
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

// The same checksum taken as the body is written: blocks() for each run of whole
// 32-byte blocks in order, then finish() with the last 0..31 bytes.
class StateChecksum {
public:
    static constexpr std::size_t kBlock = 32;
    StateChecksum(std::uint8_t kind, std::size_t body_size) noexcept;
    void blocks(const char* p, std::size_t n_blocks) noexcept;
    std::uint64_t finish(const char* tail, std::size_t n) noexcept;

private:
    std::uint64_t lanes_[4];
};

// The body of a state whose header has been checked, and the version it is in.
struct StateBody {
    std::uint8_t version;
    std::string_view bytes;
};

// The kind byte of a well-formed state (magic, version, checksum all checked), or
// why the bytes are no state this build reads.  The body is checked by read_body.
records::Result<std::uint8_t> state_kind(std::string_view state);

// The 8-byte little-endian numbers of a state (its checksum, the size of its texts).
inline std::uint64_t load_le64(const char* p) noexcept {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
    return v;
}
inline void store_le64(char* p, std::uint64_t v) noexcept {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The body of a state that state_kind has accepted.
inline StateBody body_of_checked(std::string_view state) noexcept {
    return {static_cast<std::uint8_t>(state[4]), state.substr(kStateHeaderSize)};
}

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
        self.data.resize(used + needed);  // write_state asks once, for the state's size
        self.begin = self.data.data();
        self.cur = self.begin + used;
        self.end = self.begin + self.data.size();
    }
    std::string data;
};

// Bytes written in pieces that never move: a small one inside the object, then
// larger ones, the largest from the cache of blocks that arenas share.  A state is
// written this way and then copied once into storage of its exact size: growing one
// buffer instead would copy it at every doubling, and a large state would take its
// memory fresh from the system, page fault by page fault, every time.
class Pieces {
public:
    // The most bytes room() is asked for at once.
    static constexpr std::size_t kMaxRoom = 32;

    Pieces() noexcept = default;
    ~Pieces();
    Pieces(const Pieces&) = delete;
    Pieces& operator=(const Pieces&) = delete;

    char* cur = first_;
    char* end = first_ + sizeof first_;

    // Makes n <= kMaxRoom bytes available at cur.
    void room(std::size_t n) {
        if (static_cast<std::size_t>(end - cur) < n) next();
    }
    void append(const char* p, std::size_t n);
    // The bytes of a text of 16 or more: those of up to 64 bytes take two fixed-size
    // copies when the piece has room for 64.
    void append_text(std::string_view s) {
        const std::size_t n = s.size();
        if (n <= 64 && static_cast<std::size_t>(end - cur) >= 64) {
            if (n <= 32) {
                std::memcpy(cur, s.data(), 16);
                std::memcpy(cur + n - 16, s.data() + n - 16, 16);
            } else {
                std::memcpy(cur, s.data(), 32);
                std::memcpy(cur + n - 32, s.data() + n - 32, 32);
            }
            cur += n;
            return;
        }
        append(s.data(), n);
    }
    std::size_t size() const noexcept { return filled_ + static_cast<std::size_t>(cur - begin_); }
    // Calls fn(data, size) for every piece, in order.
    template <class Fn>
    void each(Fn&& fn) const {
        for (const Piece& piece : pieces_) fn(piece.data, piece.used);
        fn(begin_, static_cast<std::size_t>(cur - begin_));
    }

private:
    void next();  // closes the current piece and opens the next
    static void free_piece(char* data, std::size_t size) noexcept;
    struct Piece {
        char* data;
        std::size_t used;
        std::size_t size;
    };
    std::vector<Piece> pieces_;  // the pieces filled, in order
    std::size_t filled_ = 0;     // the bytes in them
    char* begin_ = first_;
    char first_[1024];
};

// The last kSettingsSlots different settings of one type that a body holds in full,
// each in the slot given by the order they came in, round and round (see
// put_with_settings): the writer keeps where they lie, the reader what it made of
// them.
inline constexpr std::size_t kSettingsSlots = 8;

template <class T>
struct WrittenSettings {
    const T* slots[kSettingsSlots] = {};
    std::size_t next = 0;
};

// One M<T> for each type of settings that records keep in a box.
template <template <class> class M>
using PerSettingsType = std::tuple<M<records::MemberSettings>, M<records::VirtualSettings>>;

// Where the long texts written so far lie in the texts' bytes, so that a text equal
// to one of them is written as a reference to it: the texts a reading shares
// (text::TextArena::share_repeats), at the same address, are found without
// comparing their bytes.  A slot per hash of the text (its size and its first,
// middle and last eight bytes: the slots, and so the state, depend on the texts
// alone; a text whose hash matches is compared), the last text kept wins: a few
// slots inside the object, enough for one record, then a table of more once a state
// has many long texts.
class LongTexts {
public:
    // Where an earlier text equal to `s` (of 16 bytes or more) begins, or npos;
    // remembers `s` as beginning at `offset` when none is found.
    std::size_t find_or_remember(std::string_view s, std::size_t offset) {
        if (!table_ && ++seen_ > kTableFrom) grow();
        const std::uint64_t key = key_of(s);
        Slot& slot = table_ ? table_[slot_of(key, kTableBits)] : small_[slot_of(key, kSmallBits)];
        if (slot.key == key && slot.size == s.size() &&
            (slot.data == s.data() || std::memcmp(slot.data, s.data(), s.size()) == 0))
            return slot.offset;
        slot = {s.data(), s.size(), offset, key};
        return npos;
    }
    static constexpr std::size_t npos = std::size_t(-1);

private:
    struct Slot {
        const char* data = nullptr;
        std::size_t size = 0;
        std::size_t offset = 0;
        std::uint64_t key = 0;
    };
    static constexpr std::uint64_t kMix = 0x9E3779B97F4A7C15ULL;
    static std::uint64_t key_of(std::string_view s) noexcept {
        std::uint64_t first, middle, last;
        std::memcpy(&first, s.data(), 8);
        std::memcpy(&middle, s.data() + (s.size() - 8) / 2, 8);
        std::memcpy(&last, s.data() + s.size() - 8, 8);
        return (((first * kMix) ^ middle) * kMix ^ last ^ s.size()) * kMix;
    }
    static std::size_t slot_of(std::uint64_t key, int bits) noexcept { return key >> (64 - bits); }
    void grow() {
        table_ = std::make_unique<Slot[]>(std::size_t{1} << kTableBits);
        for (const Slot& slot : small_)
            if (slot.data != nullptr) table_[slot_of(slot.key, kTableBits)] = slot;
    }
    static constexpr int kSmallBits = 5;
    static constexpr int kTableBits = 10;
    static constexpr std::size_t kTableFrom = 64;
    Slot small_[std::size_t{1} << kSmallBits];
    std::unique_ptr<Slot[]> table_;
    std::size_t seen_ = 0;
};

// Writes a body: the values into one run of pieces, the bytes of long texts into
// another (see write_state).
class Writer {
public:
    template <class T>
    WrittenSettings<T>& written() noexcept {
        return std::get<WrittenSettings<T>>(written_);
    }

    void byte(std::uint8_t b) {
        out_.room(1);
        *out_.cur++ = static_cast<char>(b);
    }
    // Inlined: most are one byte, and a call cost more than writing it.
    [[gnu::always_inline]] void varint(std::uint64_t v) {
        out_.room(10);
        if (v < 0x80) {  // counts and the codes of most texts
            *out_.cur++ = static_cast<char>(v);
            return;
        }
        long_varint(v);
    }
    void text(std::string_view s) {
        if (s.size() > text::Text::inline_capacity) return long_text(s);
        out_.room(16);
        *out_.cur++ = static_cast<char>(s.size());
        if (!s.empty()) std::memcpy(out_.cur, s.data(), s.size());
        out_.cur += s.size();
    }
    // A text held inline: its length, then its whole 16-byte object is copied (one
    // fixed-size move rather than a copy sized at run time), the bytes past its end
    // overwritten by the next write.  Everything is read before anything is stored:
    // a store through a char pointer could change any of it, so the compiler would
    // read it all again.
    void inline_text(const text::Text& t) {
        out_.room(1 + 16);
        const std::string_view s = t.view();
        char* p = out_.cur;
        std::memcpy(p + 1, s.data(), 16);
        p[0] = static_cast<char>(s.size());
        out_.cur = p + 1 + s.size();
    }

    const Pieces& values() const noexcept { return out_; }
    const Pieces& texts() const noexcept { return texts_; }

private:
    void long_varint(std::uint64_t v) noexcept {
        while (v >= 0x80) {
            *out_.cur++ = static_cast<char>((v & 0x7F) | 0x80);
            v >>= 7;
        }
        *out_.cur++ = static_cast<char>(v);
    }
    void long_text(std::string_view s) {
        const std::uint64_t code = 16 + 2 * (s.size() - 16);
        const std::size_t used = texts_.size();
        const std::size_t earlier = long_texts_.find_or_remember(s, used);
        if (earlier != LongTexts::npos) {
            varint(code + 1);
            varint(used - earlier);
            return;
        }
        varint(code);
        texts_.append_text(s);
    }
    Pieces out_;
    Pieces texts_;
    LongTexts long_texts_;
    PerSettingsType<WrittenSettings> written_;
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
    if constexpr (records::HasSettings<R>)
        put_with_settings(out, record);
    else
        records::for_each_field<R>([&](const auto& f) { put(out, f.get(record)); });
}
// Records of a kind mostly share their boxed settings (records::Box), a few
// combinations in turn: when a record's settings are the very ones (the defaults
// included) that the body holds in one of its settings slots, the slot's number
// stands for them; else they are written in full, after a 0, and take the next slot.
template <class Out, records::Described R>
void put_with_settings(Out& out, const R& record) {
    using T = typename records::Description<R>::Settings;
    const T* settings = &(record.*records::Description<R>::box).get();
    WrittenSettings<T>& written = out.template written<T>();
    std::size_t slot = 0;
    while (slot < kSettingsSlots && written.slots[slot] != settings) ++slot;
    const bool repeated = slot < kSettingsSlots;
    bool first = true;
    records::for_each_field<R>([&](const auto& f) {
        if constexpr (std::decay_t<decltype(f)>::boxed) {
            if (first) out.byte(repeated ? static_cast<std::uint8_t>(slot + 1) : 0);
            first = false;
            if (!repeated) put(out, f.get(record));
        } else {
            put(out, f.get(record));
        }
    });
    if (!repeated) {
        written.slots[written.next] = settings;
        written.next = (written.next + 1) % kSettingsSlots;
    }
}

// The settings of one type read lately: those recently kept (to share equal ones);
// from version 2 on, the body's settings slots as they were kept (see
// WrittenSettings); in version 1 the last ones as kept and the bytes they were read
// from.
template <class T>
struct SettingsMemo {
    struct Kept {
        const T* shared = nullptr;  // as Box::if_shared: null for the defaults, and
                                    // for settings not kept in an arena
        const T* value = nullptr;   // the settings; null: none yet
    };
    records::RecentSettings<T> recent;
    Kept slots[kSettingsSlots];
    std::size_t next = 0;
    Kept last;
    std::string_view last_bytes;
};

// Reads a body of the given version, remembering the first thing wrong with it.
template <std::uint8_t Version>
class Reader {
public:
    static constexpr std::uint8_t version = Version;

    // Texts longer than a Text holds inline go into `arena` when one is given.  From
    // version 2 on, the texts' bytes at the end of the body are checked here, and
    // copied into the arena at once.
    Reader(std::string_view body, text::TextArena* arena)
        : p_(body.data()), end_(body.data() + body.size()), arena_(arena) {
        if constexpr (Version >= 2) {
            if (body.size() < 8) {
                fail("it ends inside a record");
                return;
            }
            const std::uint64_t n = load_le64(body.data() + body.size() - 8);
            if (n > body.size() - 8) {
                fail("its texts are larger than the state");
                return;
            }
            end_ = body.data() + body.size() - 8 - n;
            texts_ = std::string_view(end_, static_cast<std::size_t>(n));
            if (!lbconf::text::is_utf8(texts_)) {
                fail("a text is not UTF-8");
                return;
            }
            if (arena_ != nullptr && !texts_.empty()) {
                char* copy = arena_->allocate(texts_.size());
                std::memcpy(copy, texts_.data(), texts_.size());
                texts_ = std::string_view(copy, texts_.size());
            }
        }
    }
    text::TextArena* arena() const noexcept { return arena_; }

    std::size_t left() const noexcept { return static_cast<std::size_t>(end_ - p_); }
    // Whether every byte of the body has been read: the values' and, from version 2
    // on, the texts'.
    bool at_end() const noexcept { return p_ == end_ && used_ == texts_.size(); }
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
    // A text whose length (or, from version 2 on, code) has been read as `code`.
    bool text(std::uint64_t code, text::Text& t) {
        if (Version >= 2 && code > text::Text::inline_capacity) return long_text(code, t);
        if (code > left()) return fail("a text runs past its end");
        const std::string_view s(p_, static_cast<std::size_t>(code));
        if (!lbconf::text::is_utf8(s)) return fail("a text is not UTF-8");
        p_ += code;
        t = text::Text::in_arena(s, arena_);
        return true;
    }
    // A text of at most 15 bytes, all ASCII, read without a call when 16 bytes can be
    // loaded after its length; false (nothing read) for any other text.
    [[gnu::always_inline]] bool quick_text(text::Text& t) noexcept {
        const char* p = p_;
        if (static_cast<std::size_t>(end_ - p) < 17) return false;
        const auto n = static_cast<unsigned char>(*p);
        if (n > text::Text::inline_capacity) return false;
        const auto [lo, hi] = text::Text::masked_words(p + 1, n);
        if (((lo | hi) & 0x8080808080808080ULL) != 0) return false;
        p_ = p + 1 + n;  // before the text's stores, which the compiler cannot tell from p_
        t.assign_inline_words(lo, hi, n);
        return true;
    }
    // A count of items that take at least `min_size` bytes each.
    bool count(std::size_t& n, std::size_t min_size) noexcept {
        std::uint64_t v = 0;
        if (!varint(v)) return false;
        if (v > left() / min_size) return fail("a list has more items than bytes left for them");
        n = static_cast<std::size_t>(v);
        return true;
    }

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
    bool long_varint(std::uint64_t& v) noexcept {
        v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (p_ == end_) return fail("it ends inside a record");
            const auto b = static_cast<unsigned char>(*p_++);
            v |= std::uint64_t{b & 0x7Fu} << shift;
            if ((b & 0x80) == 0) return true;
        }
        return fail("a length is too long");
    }
    // A text of more than 15 bytes, in the texts' bytes; they were checked as a
    // whole, so a text is well-formed when it neither begins nor ends inside a
    // character.
    bool long_text(std::uint64_t code, text::Text& t) {
        const std::uint64_t n = 16 + ((code - 16) >> 1);
        std::size_t from = used_;
        if ((code & 1) != 0) {  // a text used before
            std::uint64_t back = 0;
            if (!varint(back)) return false;
            if (back > used_ || n > back) return fail("a repeated text lies outside the texts before it");
            from = used_ - static_cast<std::size_t>(back);
        } else {
            if (n > texts_.size() - used_) return fail("a text runs past the end of the texts");
            used_ += static_cast<std::size_t>(n);
        }
        const std::size_t to = from + static_cast<std::size_t>(n);
        if (inside_character(from) || inside_character(to)) return fail("a text is not UTF-8");
        const std::string_view s = texts_.substr(from, to - from);
        if (arena_ != nullptr)
            t.assign_arena_bytes(s);
        else
            t = s;
        return true;
    }
    bool inside_character(std::size_t at) const noexcept {
        return at < texts_.size() && (static_cast<unsigned char>(texts_[at]) & 0xC0) == 0x80;
    }

    const char* p_;
    const char* end_;
    const char* error_ = nullptr;
    text::TextArena* arena_;
    std::string_view texts_;  // the texts' bytes, in the arena when there is one
    std::size_t used_ = 0;    // how many of them the texts read so far took
    PerSettingsType<SettingsMemo> memos_;
};

// The fewest bytes a value of each type takes in a body of version V (bounds list
// counts).
template <class T, std::uint8_t V> struct MinSize { static constexpr std::size_t value = 1; };
template <std::uint8_t V> struct MinSize<std::uint16_t, V> { static constexpr std::size_t value = 2; };
template <std::uint8_t V> struct MinSize<records::Policy, V> { static constexpr std::size_t value = 2; };
template <records::Described R, std::uint8_t V>
struct MinSize<R, V> {
    static constexpr std::size_t value = [] {
        std::size_t n = 0;
        bool boxed_seen = false;
        records::for_each_field<R>([&](const auto& f) {
            using F = std::decay_t<decltype(f)>;
            if (V >= 2 && F::boxed) {
                if (!boxed_seen) n += 1;  // repeated settings take one byte in all
                boxed_seen = true;
            } else {
                n += MinSize<typename F::Member, V>::value;
            }
        });
        return n;
    }();
};

// Most texts are short and ASCII: reading one is inlined into the record's reading,
// the others take a call.
template <class In>
[[gnu::noinline]] bool get_other_text(In& in, text::Text& t) {
    std::uint64_t code = 0;
    return in.varint(code) && in.text(code, t);
}
template <class In>
[[gnu::always_inline]] inline bool get(In& in, text::Text& t) {
    return in.quick_text(t) || get_other_text(in, t);
}
template <class In> bool get(In& in, records::LtmPath& p) { return get(in, p.val); }
template <class In>
bool get(In& in, std::optional<text::Text>& t) {
    std::uint8_t present = 0;
    if (!in.byte(present)) return false;
    if (present == 0) {
        t.reset();
        return true;
    }
    if (present != 1) return in.fail("an optional text is marked neither absent nor present");
    return get(in, t.emplace());
}
template <class In>
bool get(In& in, std::uint16_t& v) {
    std::uint8_t lo = 0, hi = 0;
    if (!in.byte(lo) || !in.byte(hi)) return false;
    v = static_cast<std::uint16_t>(lo | (hi << 8));
    return true;
}
template <class In>
bool get(In& in, bool& b) {
    std::uint8_t v = 0;
    if (!in.byte(v)) return false;
    if (v > 1) return in.fail("a flag is neither 0 nor 1");
    b = v == 1;
    return true;
}
template <class In, records::Described R> bool get(In& in, R& record);
template <class In> bool get(In& in, records::Policy& policy);
template <class In, class T>
bool get(In& in, records::List<T>& list) {
    std::size_t n = 0;
    if (!in.count(n, MinSize<T, In::version>::value)) return false;
    list.clear();
    list.reserve(n);  // in the reading's arena, if any (see read_version)
    for (std::size_t i = 0; i < n; ++i)
        if (!get(in, list.emplace_back())) return false;
    return true;
}
template <class In>
bool get(In& in, records::Policy& policy) {
    return get(in, policy.first) && get(in, policy.second);
}
template <class In, records::Described R>
bool get_with_settings(In& in, R& record);
template <class In, records::Described R>
bool get(In& in, R& record) {
    if constexpr (records::HasSettings<R>) {
        return get_with_settings(in, record);
    } else {
        // Straight into the fields, in declared order; stops at the first failure.
        const bool failed = records::any_field<R>([&](const auto& f) { return !get(in, f.get(record)); });
        return !failed;
    }
}
// Storage for a value that is made only when needed: unlike std::optional, nothing is
// written to it until then (the compiler cleared a std::optional of settings for
// every record read, which cost more than reading the record).
template <class T>
class MadeOnDemand {
public:
    MadeOnDemand() noexcept {}  // NOLINT: the union member stays unmade
    ~MadeOnDemand() {
        if (made_) std::destroy_at(&value_);
    }
    MadeOnDemand(const MadeOnDemand&) = delete;
    MadeOnDemand& operator=(const MadeOnDemand&) = delete;
    T& get() {
        if (!made_) {
            std::construct_at(&value_);
            made_ = true;
        }
        return value_;
    }

private:
    union {
        T value_;
    };
    bool made_ = false;
};

// A record's boxed settings are read into a value of their own first, then shared
// with equal settings read before (records::Box::kept) instead of each record
// holding a copy.  Settings given by their slot are not read again; in version 1,
// which has no slots, settings written as one run of bytes that are those of the
// last settings read are stepped over (the encoding is the same for the same
// settings).
template <class In, records::Described R>
bool get_with_settings(In& in, R& record) {
    using T = typename records::Description<R>::Settings;
    constexpr bool adjacent = records::boxed_fields_adjacent<R>();
    SettingsMemo<T>& memo = in.template memo<T>();
    MadeOnDemand<T> settings;  // made only when they are read
    const char* from = nullptr;  // version 1: where the settings' bytes begin and end
    const char* to = nullptr;
    bool first = true;
    bool repeated = false;
    typename SettingsMemo<T>::Kept* kept = &memo.last;  // the settings repeated, or to remember
    const bool failed = records::any_field<R>([&](const auto& f) {
        if constexpr (std::decay_t<decltype(f)>::boxed) {
            if (first) {
                first = false;
                if constexpr (In::version >= 2) {
                    std::uint8_t slot = 0;
                    if (!in.byte(slot)) return true;
                    if (slot > kSettingsSlots) return !in.fail("settings name a slot that does not exist");
                    repeated = slot != 0;
                    kept = repeated ? &memo.slots[slot - 1] : &memo.slots[memo.next];
                    if (repeated && kept->value == nullptr)
                        return !in.fail("settings name a slot that holds none yet");
                } else {
                    from = in.position();
                    repeated = adjacent && in.arena() != nullptr && in.skip_if_next(memo.last_bytes);
                }
            }
            if (repeated) return false;
            const bool read = get(in, settings.get().*(f.where.member));
            if constexpr (In::version == 1) to = in.position();
            return !read;
        } else {
            return !get(in, f.get(record));
        }
    });
    if (failed) return false;
    auto& box = record.*records::Description<R>::box;
    if (repeated) {
        if (kept->shared != nullptr)
            box = records::Box<T>::shared(kept->shared);
        else if (in.arena() != nullptr)
            box = records::Box<T>{};  // kept in an arena, settings are shared or the defaults
        else
            box = records::Box<T>::kept(T(*kept->value), nullptr, nullptr);
        return true;
    }
    box = records::Box<T>::kept(std::move(settings.get()), &memo.recent, in.arena());
    *kept = {box.if_shared(), &box.get()};
    if constexpr (In::version >= 2) memo.next = (memo.next + 1) % kSettingsSlots;
    if constexpr (In::version == 1)
        if (adjacent) memo.last_bytes = std::string_view(from, static_cast<std::size_t>(to - from));
    return true;
}

// Checks the header (and that it holds `kind`); gives the body or the failure.
records::Result<StateBody> body_of(std::string_view state, std::uint8_t kind);

template <class T, std::uint8_t V>
records::Result<T> read_version(std::string_view body, text::TextArena* arena) {
    const text::ListArenaScope lists(arena);  // every list read goes into the arena
    Reader<V> in(body, arena);
    T value{};
    if (in.error() == nullptr && get(in, value) && (in.at_end() || in.fail("bytes follow the value")))
        return value;
    return records::Failed{std::string("the state is damaged: ") + in.error()};
}

// Copies a body's pieces to `out`, taking the checksum of each 32-byte block as it
// is completed, while it is at hand; gives the checksum.
std::uint64_t copy_checked(std::uint8_t kind, const Writer& body, char* out, std::size_t size) noexcept;

}  // namespace detail::binary

// Writes the state of `value` into the buffer from its `cur` on; `cur` ends just
// after it.  The buffer grows at most once, to the state's size.
template <class T>
void write_state(const T& value, StateBuffer& buffer) {
    detail::binary::Writer body;
    detail::binary::put(body, value);
    const std::size_t size = body.values().size() + body.texts().size() + 8;
    const std::size_t total = kStateHeaderSize + size;
    if (static_cast<std::size_t>(buffer.end - buffer.cur) < total) buffer.grow(buffer, total);
    char* out = buffer.cur;
    buffer.cur += total;
    constexpr std::uint8_t kind = StateKind<T>::value;
    std::memcpy(out, kStateMagic, 4);
    out[4] = static_cast<char>(kStateVersion);
    out[5] = static_cast<char>(kind);
    const std::uint64_t sum = detail::binary::copy_checked(kind, body, out + kStateHeaderSize, size);
    store_le64(out + 6, sum);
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
records::Result<T> read_body(StateBody body, text::TextArena* arena = nullptr) {
    if (body.version == 1) return detail::binary::read_version<T, 1>(body.bytes, arena);
    return detail::binary::read_version<T, 2>(body.bytes, arena);
}

// The value a state of kind T holds; otherwise why it is none.
template <class T>
records::Result<T> from_state(std::string_view state) {
    records::Result<StateBody> body = detail::binary::body_of(state, StateKind<T>::value);
    if (!body.ok()) return records::Failed{body.error()};
    return read_body<T>(body.value());
}

}  // namespace lbconf::formats
