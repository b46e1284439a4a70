// Storage for the lists inside records (a pool's members, a virtual server's
// profiles and rules) and for the grammar's lists of a block's parts.  A
// configuration holds tens of thousands of such lists; as vectors of their own each
// costs an allocation when read and a free when the configuration goes, and the
// frees were most of the time it took to free one.
//
// ListAllocator places a list either in a TextArena, when the storage is taken while
// a ListArenaScope names one (reserve_in opens such a scope), or on the heap as
// usual.  Each storage block
// begins with a word saying which, so a list whose storage lies in an arena gives
// nothing back when it is freed or grows (its arena frees the block), and lists of
// both kinds mix freely: copies, growth and lists made outside a reading take heap
// storage.  The arena must outlive every list whose storage lies in it and every
// list moved from one, as for texts (see Text::in_arena).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "text/compact_text.hpp"

namespace lbconf::text {

namespace detail {

// The arena that list allocations on this thread take storage from, set by a
// ListArenaScope; null: the heap.
inline thread_local TextArena* list_arena = nullptr;

inline constexpr std::uint64_t kOnHeap = 0x48;   // 'H'
inline constexpr std::uint64_t kInArena = 0x41;  // 'A'
inline constexpr std::size_t kListHeader = 8;

void* allocate_list(std::size_t bytes);
void free_list(void* storage) noexcept;

}  // namespace detail

template <class T>
struct ListAllocator {
    static_assert(alignof(T) <= detail::kListHeader, "list items must fit the header's alignment");
    using value_type = T;

    ListAllocator() noexcept = default;
    template <class U>
    ListAllocator(const ListAllocator<U>&) noexcept {}  // NOLINT: rebinding, as std::allocator

    T* allocate(std::size_t n) {
        if (n > (std::numeric_limits<std::size_t>::max() - detail::kListHeader) / sizeof(T))
            throw std::bad_array_new_length();
        return static_cast<T*>(detail::allocate_list(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t) noexcept { detail::free_list(p); }

    friend bool operator==(const ListAllocator&, const ListAllocator&) noexcept { return true; }
};

template <class T>
using ArenaList = std::vector<T, ListAllocator<T>>;

// While it lives, list storage taken on this thread comes from `arena` (from the heap
// when it is null); then what was in force before is again.
class ListArenaScope {
public:
    explicit ListArenaScope(TextArena* arena) noexcept : previous_(detail::list_arena) { detail::list_arena = arena; }
    ~ListArenaScope() { detail::list_arena = previous_; }
    ListArenaScope(const ListArenaScope&) = delete;
    ListArenaScope& operator=(const ListArenaScope&) = delete;

private:
    TextArena* previous_;
};

// Reserves room for n items in `list`: storage taken anew comes from `arena` when
// one is given.
template <class T>
void reserve_in(ArenaList<T>& list, std::size_t n, TextArena* arena) {
    const ListArenaScope scope(arena);
    list.reserve(n);
}

}  // namespace lbconf::text
