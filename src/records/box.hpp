// Settings that most records of a kind hold with the same values, kept out of line.
//
// A configuration holds tens of thousands of pool members, and nearly all of them
// carry one of a handful of combinations of session, state, monitor and FQDN
// settings.  Inline, those texts took two thirds of a member's 120 bytes.  A Box
// holds them behind one word instead, so a reading can point all members with equal
// settings at one copy in its arena.
//
// A Box is in one of four states, told by the low two bits of its word:
//   0 with no pointer   the default settings (T{}), held nowhere
//   kShared             settings in an arena that other records may point to too:
//                       never written in place
//   kReading            settings in an arena made for this record by the reading in
//                       progress; written in place while that reading runs
//   kOwned              settings on the heap that belong to this record alone
// Writing (edit) turns any other state into a writable one first: during a reading
// (while a ListArenaScope names an arena) a copy in that arena, else a heap copy.  A
// copy of a Box owns a heap copy of its settings, so it does not depend on any arena;
// a moved Box keeps its pointer, and the arena must outlive it, as for texts.
#pragma once

#include <cstdint>
#include <new>
#include <utility>

#include "text/arena_list.hpp"

namespace lbconf::records {

// T must be copyable, comparable, and offer `static T* make_in(const T&, TextArena&)`:
// a copy of the value built in the arena, its texts in the arena too, which is never
// destroyed (the arena's blocks are freed without running destructors).
template <class T>
class Box {
public:
    Box() noexcept = default;
    ~Box() {
        if (tag() == kOwned) delete ptr();
    }
    Box(const Box& o) : bits_(o.bits_ == 0 ? 0 : with_tag(new T(o.get()), kOwned)) {}
    Box(Box&& o) noexcept : bits_(std::exchange(o.bits_, 0)) {}
    Box& operator=(const Box& o) {
        if (this != &o) {
            Box copy(o);
            std::swap(bits_, copy.bits_);
        }
        return *this;
    }
    Box& operator=(Box&& o) noexcept {
        if (this != &o) {
            Box gone(std::move(*this));
            bits_ = std::exchange(o.bits_, 0);
        }
        return *this;
    }

    // Settings shared with other records: `p` lies in an arena that outlives the box.
    static Box shared(const T* p) noexcept {
        Box b;
        b.bits_ = with_tag(p, kShared);
        return b;
    }

    // Settings of this record's own, on the heap.
    static Box owned(T value) {
        Box b;
        b.bits_ = with_tag(new T(std::move(value)), kOwned);
        return b;
    }

    const T& get() const noexcept { return bits_ == 0 ? default_value() : *ptr(); }

    // The settings, writable: this record's own copy, made first when needed.
    T& edit() {
        text::TextArena* arena = text::detail::list_arena;
        const unsigned t = tag();
        if (t == kOwned || (t == kReading && arena != nullptr)) return *ptr();
        T* own = arena != nullptr ? T::make_in(get(), *arena) : new T(get());
        bits_ = with_tag(own, arena != nullptr ? kReading : kOwned);
        return *own;
    }

    // Ends a reading's writes to this record's settings.  When they are the
    // defaults, the box holds none; when they equal the settings `last` points to,
    // it points there; either way the copy made for it is given back to `arena` when
    // it was the arena's last allocation.  Otherwise these settings become the ones
    // `last` points to.  The box is no longer written in place.
    void settle(const T*& last, text::TextArena& arena) noexcept {
        if (tag() != kReading) return;
        T* mine = ptr();
        if (*mine == default_value()) {
            arena.give_back_last(mine, sizeof(T));
            bits_ = 0;
        } else if (last != nullptr && *last == *mine) {
            arena.give_back_last(mine, sizeof(T));
            bits_ = with_tag(last, kShared);
        } else {
            bits_ = with_tag(mine, kShared);
            last = mine;
        }
    }

    friend bool operator==(const Box& a, const Box& b) noexcept { return a.bits_ == b.bits_ || a.get() == b.get(); }

private:
    static constexpr std::uintptr_t kShared = 0, kReading = 1, kOwned = 2, kTagMask = 3;
    static_assert(alignof(T) >= 4, "the low two bits of the pointer hold the state");

    static const T& default_value() noexcept {
        static const T value{};
        return value;
    }
    static std::uintptr_t with_tag(const T* p, std::uintptr_t t) noexcept {
        return reinterpret_cast<std::uintptr_t>(p) | t;
    }
    unsigned tag() const noexcept { return static_cast<unsigned>(bits_ & kTagMask); }
    T* ptr() const noexcept { return reinterpret_cast<T*>(bits_ & ~kTagMask); }

    std::uintptr_t bits_ = 0;
};

}  // namespace lbconf::records
