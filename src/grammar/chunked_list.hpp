// A list for the entries of a block that may hold hundreds of thousands of them (the
// members of a pool).  It grows by chunks instead of by reallocation: appending never
// copies the entries already there, and the storage is many moderate allocations
// rather than one huge one.  A vector would copy everything at each doubling and,
// once beyond the allocator's mapping threshold, take fresh pages from the kernel
// for every copy, which made reading a very large pool slower per byte than a
// smaller one.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

#include "text/arena_list.hpp"

namespace lbconf::grammar {

template <class T>
class ChunkedList {
    // Chunks start small, so short lists stay cheap, and double up to a size that
    // stays well below the allocator's mapping threshold.  The first chunk holds the
    // usual pool's members at once, and the list of chunks gets room for the doublings
    // of all but very long lists with the first chunk, so a short list costs two
    // allocations.
    static constexpr std::size_t kFirstChunk = 8;
    static constexpr std::size_t kLargestChunk = std::max<std::size_t>(kFirstChunk, (64 * 1024) / sizeof(T));
    static constexpr std::size_t kFirstChunkSlots = 16;

public:
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T*;
        using reference = const T&;

        const_iterator() = default;
        reference operator*() const { return (*chunk_)[index_]; }
        pointer operator->() const { return &(*chunk_)[index_]; }
        const_iterator& operator++() {
            if (++index_ == chunk_->size()) {
                ++chunk_;
                index_ = 0;
            }
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator old = *this;
            ++*this;
            return old;
        }
        friend bool operator==(const const_iterator&, const const_iterator&) = default;

    private:
        friend class ChunkedList;
        using Chunk = typename text::ArenaList<text::ArenaList<T>>::const_iterator;
        const_iterator(Chunk chunk, std::size_t index) : chunk_(chunk), index_(index) {}
        Chunk chunk_{};
        std::size_t index_ = 0;
    };

    template <class... Args>
    T& emplace_back(Args&&... args) {
        if (chunks_.empty() || chunks_.back().size() == chunks_.back().capacity()) {
            if (chunks_.empty()) chunks_.reserve(kFirstChunkSlots);
            text::ArenaList<T> chunk;
            chunk.reserve(chunks_.empty() ? kFirstChunk : std::min(kLargestChunk, chunks_.back().capacity() * 2));
            chunk.emplace_back(std::forward<Args>(args)...);
            chunks_.push_back(std::move(chunk));
        } else {
            chunks_.back().emplace_back(std::forward<Args>(args)...);
        }
        ++size_;
        return chunks_.back().back();
    }
    void push_back(const T& value) { emplace_back(value); }
    void push_back(T&& value) { emplace_back(std::move(value)); }

    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    void clear() noexcept {
        chunks_.clear();
        size_ = 0;
    }

    // Every chunk holds at least one entry, so the end is the first chunk past them.
    const_iterator begin() const { return {chunks_.begin(), 0}; }
    const_iterator end() const { return {chunks_.end(), 0}; }

private:
    text::ArenaList<text::ArenaList<T>> chunks_;
    std::size_t size_ = 0;
};

}  // namespace lbconf::grammar
