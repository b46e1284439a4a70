// An owned UTF-8 text in 16 bytes, the type of every text field of the records.
// A configuration holds hundreds of thousands of records with several texts each;
// std::string takes 32 bytes per text, which made the records of a configuration
// larger than its text.  Texts of up to 15 bytes (states, modes, addresses, most
// partition names) live inside the object; longer ones own an exactly sized heap
// buffer.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace lbconf::text {

class Text {
public:
    static constexpr std::size_t inline_capacity = 15;

    Text() noexcept : bytes_{} { set_inline_size(0); }
    Text(std::string_view s) { init(s.data(), s.size()); }  // NOLINT: converts like std::string
    Text(const char* s) : Text(std::string_view(s)) {}     // NOLINT
    Text(const std::string& s) : Text(std::string_view(s)) {}  // NOLINT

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

    friend bool operator==(const Text& a, const Text& b) noexcept { return a.view() == b.view(); }
    friend bool operator==(const Text& a, std::string_view b) noexcept { return a.view() == b; }
    friend bool operator==(const Text& a, const char* b) noexcept { return a.view() == b; }

private:
    // Byte 15 tells the layout: 0..15 is an inline text of 15 - tag bytes (a full
    // inline text ends in a zero tag); kHeapTag marks a heap text whose pointer is
    // in bytes 0..7 and whose size is in the low 56 bits of bytes 8..15.
    static constexpr unsigned char kHeapTag = 0xFF;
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
    void init(const char* s, std::size_t n);
    void release() noexcept;

    alignas(8) char bytes_[16];  // NOLINT: the layout above
};

static_assert(sizeof(Text) == 16);

}  // namespace lbconf::text
