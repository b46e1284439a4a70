// The write position of a text writer: appends bytes, asking the writer to grow its
// buffer (`Derived::grow(n)`, which must leave at least n bytes after `cur_`) only
// when a write would not fit.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace lbconf::formats::detail {

template <class Derived>
class WriteCursor {
public:
    void put(char c) {
        room(1);
        *cur_++ = c;
    }
    void put(const char* s, std::size_t n) {
        room(n);
        std::memcpy(cur_, s, n);
        cur_ += n;
    }
    void put(std::string_view s) { put(s.data(), s.size()); }

protected:
    void room(std::size_t n) {
        if (static_cast<std::size_t>(end_ - cur_) < n) static_cast<Derived*>(this)->grow(n);
    }

    char* cur_ = nullptr;
    char* end_ = nullptr;
};

}  // namespace lbconf::formats::detail
