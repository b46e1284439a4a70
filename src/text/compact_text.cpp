#include "text/compact_text.hpp"

#include <new>
#include <stdexcept>

namespace lbconf::text {

void Text::init(const char* s, std::size_t n) {
    if (n <= inline_capacity) {
        std::memset(bytes_, 0, sizeof bytes_);
        if (n != 0) std::memcpy(bytes_, s, n);
        set_inline_size(n);
        return;
    }
    if (n > kSizeMask) throw std::length_error("text too long");
    char* p = static_cast<char*>(::operator new(n));
    std::memcpy(p, s, n);
    std::memcpy(bytes_, &p, sizeof p);
    const std::uint64_t w = static_cast<std::uint64_t>(n) | (std::uint64_t{kHeapTag} << 56);
    std::memcpy(bytes_ + 8, &w, sizeof w);
}

void Text::release() noexcept {
    if (!is_inline()) ::operator delete(const_cast<char*>(heap_ptr()));
}

void Text::assign(std::string_view s) {
    if (s.size() <= inline_capacity) {
        // `s` may lie in this text's own buffer: copy it out before releasing.
        char copy[inline_capacity];
        if (!s.empty()) std::memcpy(copy, s.data(), s.size());
        release();
        init(copy, s.size());
        return;
    }
    if (!is_inline() && heap_size() == s.size()) {
        std::memmove(const_cast<char*>(heap_ptr()), s.data(), s.size());
        return;
    }
    Text fresh(s);
    *this = std::move(fresh);
}

}  // namespace lbconf::text
