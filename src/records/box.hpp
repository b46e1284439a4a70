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
//   kShared             settings in an arena that other records may point to too
//                       (see Box::kept): never written in place
//   kReading            settings in an arena, this record's alone, made when a
//                       reader writes a field during a reading (while a
//                       SettingsArenaScope names the arena); written in place while
//                       a reading runs, and destroyed in place with the box, as
//                       they may hold texts of their own on the heap
//   kOwned              settings on the heap, this record's alone
// Writing (edit) makes the settings the record's own first when they are not: a
// copy in the arena during a reading, else on the heap.  A copy of a Box owns a heap
// copy of its settings, so it does not depend on any arena; a moved Box keeps its
// pointer, and the arena must outlive it, as for texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

#include "text/arena_list.hpp"

namespace lbconf::records {

// The settings one reading made last, so that records with equal settings share
// them.  A few are kept, so records whose settings alternate share too.
template <class T>
class RecentSettings {
public:
    // A remembered settings value for which same(value) holds, if any; the one
    // found last is tried first, as runs of equal settings are the rule.
    template <class Same>
    const T* find(Same same) {
        if (last_ != nullptr && same(*last_)) return last_;
        for (const T* s : recent_)
            if (s != nullptr && s != last_ && same(*s)) return last_ = s;
        return nullptr;
    }
    void remember(const T* settings) noexcept {
        recent_[next_] = last_ = settings;
        next_ = (next_ + 1) % kKept;
    }

private:
    static constexpr std::size_t kKept = 8;
    const T* recent_[kKept] = {};
    const T* last_ = nullptr;
    std::size_t next_ = 0;
};

namespace detail {
// The arena that settings written during a reading go into (see Box::edit); null:
// the heap.
inline thread_local text::TextArena* settings_arena = nullptr;
}  // namespace detail

// While it lives, settings made writable on this thread go into `arena`; then what
// was in force before is again.
class SettingsArenaScope {
public:
    explicit SettingsArenaScope(text::TextArena* arena) noexcept : previous_(detail::settings_arena) {
        detail::settings_arena = arena;
    }
    ~SettingsArenaScope() { detail::settings_arena = previous_; }
    SettingsArenaScope(const SettingsArenaScope&) = delete;
    SettingsArenaScope& operator=(const SettingsArenaScope&) = delete;

private:
    text::TextArena* previous_;
};

// T must be copyable and comparable.
template <class T>
class Box {
public:
    Box() noexcept = default;
    ~Box() { drop(); }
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
    // The settings when they are shared (see kept), or null: for the defaults too.
    const T* if_shared() const noexcept { return tag() == kShared ? ptr() : nullptr; }

    // The settings, writable: this record's own copy, made first when needed.
    T& edit() {
        text::TextArena* arena = detail::settings_arena;
        const unsigned t = tag();
        if (t == kOwned || (t == kReading && arena != nullptr)) return *ptr();
        T* own = arena != nullptr ? new (arena->allocate_aligned(sizeof(T))) T(get()) : new T(get());
        drop();
        bits_ = with_tag(own, arena != nullptr ? kReading : kOwned);
        return *own;
    }

    // Settings a reading made, held the cheapest way: shared with equal settings
    // `recent` remembers (when given); else none when they are the defaults; else,
    // with an arena, moved into it (their texts must be inline or in that arena
    // already) and remembered; else owned.
    static Box kept(T value, RecentSettings<T>* recent, text::TextArena* arena) {
        if (recent != nullptr)
            if (const T* equal = recent->find([&](const T& s) { return s == value; })) return shared(equal);
        if (value == default_value()) return {};
        if (arena == nullptr) return owned(std::move(value));
        const T* placed = new (arena->allocate_aligned(sizeof(T))) T(std::move(value));
        if (recent != nullptr) recent->remember(placed);
        return shared(placed);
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
    // Ends this box's hold on its settings: frees them when owned; destroys them in
    // place when made by a reading (a reader of another format may have given them
    // texts of their own on the heap; the arena keeps the bytes).
    void drop() noexcept {
        if (tag() == kOwned)
            delete ptr();
        else if (tag() == kReading)
            std::destroy_at(ptr());
    }
    T* ptr() const noexcept { return reinterpret_cast<T*>(bits_ & ~kTagMask); }

    std::uintptr_t bits_ = 0;
};

}  // namespace lbconf::records
