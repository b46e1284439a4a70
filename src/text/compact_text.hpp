// An owned UTF-8 text in 16 bytes, the type of every text field of the records.
// A configuration holds hundreds of thousands of records with several texts each;
// std::string takes 32 bytes per text, which made the records of a configuration
// larger than its text.  Texts of up to 15 bytes (states, modes, addresses, most
// partition names) live inside the object; longer ones own an exactly sized heap
// buffer, or lie in a TextArena when made by Text::in_arena.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace lbconf::text {

// Storage for the longer texts and the lists of one reading of configuration text:
// they are laid one after another in a few large blocks, which cost one allocation
// per block and are freed together with the arena, instead of one allocation and one
// free each.  The arena must outlive every text and list made in it (see
// Text::in_arena and text/arena_list.hpp).
class TextArena {
public:
    TextArena() = default;
    ~TextArena();
    TextArena(const TextArena&) = delete;
    TextArena& operator=(const TextArena&) = delete;

    // Room for n bytes, valid until the arena is destroyed.
    char* allocate(std::size_t n) {
        if (n > left_) return allocate_in_new_block(n);
        char* p = next_;
        next_ += n;
        left_ -= n;
        return p;
    }

    // Makes all its room free again; nothing made in it before may be used any more.
    void reset() noexcept;

    // From now on, texts kept with Text::in_arena_shared share the bytes of an equal
    // text kept so earlier when it is still remembered (the last one kept in its
    // slot of a table of 1,024), instead of taking a copy of their own.  For
    // readings large enough that names recur (a monitor named by every pool of a
    // tenant, a profile by every virtual server): the table takes 16 kB.  Texts in
    // an arena are never written in place, so sharing their bytes is safe.
    void share_repeats();
    bool shares_repeats() const noexcept { return shared_ != nullptr; }
    // The bytes of a text equal to `s` that this arena remembers, or a copy of `s`
    // kept here, which is then remembered.  Needs share_repeats().
    const char* repeat_of(std::string_view s);

    // Room for n bytes at an address that is a multiple of 8.
    char* allocate_aligned(std::size_t n) {
        const std::size_t pad = static_cast<std::size_t>(-reinterpret_cast<std::uintptr_t>(next_)) & 7;
        if (n + pad > left_) return allocate_in_new_block(n);  // blocks begin aligned
        next_ += pad;
        left_ -= pad;
        return allocate(n);
    }

private:
    char* allocate_in_new_block(std::size_t n);

    // Blocks grow from 1 kB (within the allocator's per-thread cache of small
    // pieces) to 1 MB, so a small block read costs little and a large
    // configuration needs few blocks; a request larger than the next block, or than
    // 64 kB (a long list), gets a block of its own, so that the current block is
    // never left with much unused room.  Blocks of the largest size come from, and go
    // back to, a cache shared by all arenas (see compact_text.cpp).
    static constexpr std::size_t kFirstBlock = 1024;
    static constexpr std::size_t kOwnBlockAbove = std::size_t{64} << 10;
    static_assert(std::has_single_bit(kFirstBlock), "doubling must reach the largest block exactly");

public:
    static constexpr std::size_t kLargestBlock = std::size_t{1} << 20;

private:
    std::vector<std::unique_ptr<char[]>> blocks_;  // the smaller blocks and blocks of their own
    std::vector<char*> large_blocks_;              // blocks of kLargestBlock bytes, from the cache

    struct SharedSlot {
        const char* bytes = nullptr;
        std::uint32_t size = 0;
        std::uint32_t hash = 0;
    };
    static constexpr std::size_t kSharedSlots = 1024;
    std::unique_ptr<SharedSlot[]> shared_;
    char* next_ = nullptr;
    std::size_t left_ = 0;
    std::size_t block_size_ = kFirstBlock;
};

// The cache of blocks of TextArena::kLargestBlock bytes that arenas share (see
// compact_text.cpp), for other writers of large temporary data: a block taken is
// the caller's until it is given back.
char* take_large_block();
void give_back_large_block(char* block) noexcept;

class Text {
public:
    static constexpr std::size_t inline_capacity = 15;

    Text() noexcept : bytes_{} { set_inline_size(0); }
    Text(std::string_view s) { init(s.data(), s.size()); }  // NOLINT: converts like std::string
    Text(const char* s) : Text(std::string_view(s)) {}     // NOLINT
    Text(const std::string& s) : Text(std::string_view(s)) {}  // NOLINT

    // A text whose bytes, when they do not fit inline, are copied into `arena`
    // instead of a heap buffer of their own (with no arena, the same as Text(s)).
    // The arena must outlive this text and every text moved from it; copies own
    // their bytes as usual, so only moves need that care.
    static Text in_arena(std::string_view s, TextArena* arena) {
        if (arena == nullptr || s.size() <= inline_capacity || s.size() > kSizeMask) return Text(s);
        char* p = arena->allocate(s.size());
        std::memcpy(p, s.data(), s.size());
        Text t;
        t.set_outside(p, s.size(), kArenaTag);
        return t;
    }

    // Makes this the text of `s`, more than 15 bytes that already lie in an arena
    // that outlives it: they are used where they are, not copied.
    void assign_arena_bytes(std::string_view s) {
        if (s.size() <= inline_capacity || s.size() > kSizeMask) return assign(s);
        release();
        set_outside(s.data(), s.size(), kArenaTag);
    }

    // As in_arena, but a text equal to one kept with this function in the same arena
    // before may share that one's bytes (see TextArena::share_repeats).
    static Text in_arena_shared(std::string_view s, TextArena* arena) {
        if (arena == nullptr || !arena->shares_repeats() || s.size() <= inline_capacity ||
            s.size() > std::uint32_t(-1))
            return in_arena(s, arena);
        Text t;
        t.set_outside(arena->repeat_of(s), s.size(), kArenaTag);
        return t;
    }

    // The first n <= 16 bytes at p as two little-endian words, zero past the n-th
    // byte; all 16 bytes at p must be readable.
    struct Words {
        std::uint64_t lo, hi;
        friend bool operator==(const Words&, const Words&) = default;
    };
    static Words masked_words(const char* p, std::size_t n) noexcept {
        std::uint64_t lo, hi;
        std::memcpy(&lo, p, 8);
        std::memcpy(&hi, p + 8, 8);
        const std::size_t bits = 8 * n;
        lo &= bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
        hi &= bits <= 64 ? 0 : (std::uint64_t{1} << (bits - 64)) - 1;
        return {lo, hi};
    }

    // Makes this the text of n <= 15 bytes given as two little-endian words that are
    // zero past the n-th byte: two word stores in place, for readers that load words
    // (a text built elsewhere and copied in would be stored in parts and loaded whole,
    // which stalls).
    void assign_inline_words(std::uint64_t lo, std::uint64_t hi, std::size_t n) noexcept {
        release();
        hi |= std::uint64_t{inline_capacity - n} << 56;  // byte 15, past the text, is zero
        std::memcpy(bytes_, &lo, sizeof lo);
        std::memcpy(bytes_ + 8, &hi, sizeof hi);
    }

    Text(const Text& o) { init(o.data(), o.size()); }
    Text(Text&& o) noexcept {
        std::memcpy(bytes_, o.bytes_, sizeof bytes_);
        o.set_inline_size(0);
    }
    Text& operator=(const Text& o) {
        if (this != &o) assign(o.view());
        return *this;
    }
    Text& operator=(Text&& o) noexcept {
        if (this != &o) {
            release();
            std::memcpy(bytes_, o.bytes_, sizeof bytes_);
            o.set_inline_size(0);
        }
        return *this;
    }
    Text& operator=(std::string_view s) {
        assign(s);
        return *this;
    }
    Text& operator=(const char* s) { return *this = std::string_view(s); }
    Text& operator=(const std::string& s) { return *this = std::string_view(s); }
    ~Text() { release(); }

    // Replaces the content; `s` may point into this text.
    void assign(std::string_view s);

    bool is_inline() const noexcept { return tag() <= inline_capacity; }
    const char* data() const noexcept { return is_inline() ? bytes_ : heap_ptr(); }
    std::size_t size() const noexcept { return is_inline() ? inline_capacity - tag() : heap_size(); }
    bool empty() const noexcept { return size() == 0; }

    std::string_view view() const noexcept {
        if (is_inline()) return {bytes_, inline_capacity - tag()};
        return {heap_ptr(), heap_size()};
    }
    operator std::string_view() const noexcept { return view(); }  // NOLINT
    std::string str() const { return std::string(view()); }

    // Two inline texts are compared as two words each, masked to their length (the
    // bytes past it need not be zero: a moved-from text keeps its old bytes).
    friend bool operator==(const Text& a, const Text& b) noexcept {
        if (a.is_inline() && b.is_inline())
            return a.tag() == b.tag() && masked_words(a.bytes_, a.size()) == masked_words(b.bytes_, b.size());
        return a.view() == b.view();
    }
    friend bool operator==(const Text& a, std::string_view b) noexcept { return a.view() == b; }
    friend bool operator==(const Text& a, const char* b) noexcept { return a.view() == b; }

private:
    // Byte 15 tells the layout: 0..15 is an inline text of 15 - tag bytes (a full
    // inline text ends in a zero tag); kHeapTag marks a heap text whose pointer is
    // in bytes 0..7 and whose size is in the low 56 bits of bytes 8..15; kArenaTag
    // marks the same layout for bytes in an arena, which the text does not free.
    static constexpr unsigned char kHeapTag = 0xFF;
    static constexpr unsigned char kArenaTag = 0xFE;
    static constexpr std::uint64_t kSizeMask = (std::uint64_t{1} << 56) - 1;
    static_assert(std::endian::native == std::endian::little, "the tag byte is the size word's top byte");

    unsigned char tag() const noexcept { return static_cast<unsigned char>(bytes_[15]); }
    void set_inline_size(std::size_t n) noexcept { bytes_[15] = static_cast<char>(inline_capacity - n); }
    const char* heap_ptr() const noexcept {
        const char* p;
        std::memcpy(&p, bytes_, sizeof p);
        return p;
    }
    std::size_t heap_size() const noexcept {
        std::uint64_t w;
        std::memcpy(&w, bytes_ + 8, sizeof w);
        return static_cast<std::size_t>(w & kSizeMask);
    }
    // Most texts of a configuration are short: they are made here, without a call.
    void init(const char* s, std::size_t n) {
        if (n <= inline_capacity)
            init_inline(s, n);
        else
            init_outside(s, n);
    }
    // Copies 0..15 bytes with at most two overlapping fixed-size copies, which compile
    // to plain loads and stores instead of a call to memcpy.
    void init_inline(const char* s, std::size_t n) noexcept {
        std::memset(bytes_, 0, sizeof bytes_);
        if (n >= 8) {
            std::memcpy(bytes_, s, 8);
            std::memcpy(bytes_ + n - 8, s + n - 8, 8);
        } else if (n >= 4) {
            std::memcpy(bytes_, s, 4);
            std::memcpy(bytes_ + n - 4, s + n - 4, 4);
        } else if (n != 0) {
            bytes_[0] = s[0];
            bytes_[n / 2] = s[n / 2];
            bytes_[n - 1] = s[n - 1];
        }
        set_inline_size(n);
    }
    void init_outside(const char* s, std::size_t n);
    void set_outside(const char* p, std::size_t n, unsigned char tag) noexcept {
        std::memcpy(bytes_, &p, sizeof p);
        const std::uint64_t w = static_cast<std::uint64_t>(n) | (std::uint64_t{tag} << 56);
        std::memcpy(bytes_ + 8, &w, sizeof w);
    }
    // Destructors of records run this for every text: kept inline, a text that owns
    // no heap buffer costs one comparison.
    void release() noexcept {
        if (tag() == kHeapTag) ::operator delete(const_cast<char*>(heap_ptr()));
    }

    alignas(8) char bytes_[16];  // NOLINT: the layout above
};

static_assert(sizeof(Text) == 16);

}  // namespace lbconf::text
