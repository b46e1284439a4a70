#include "text/compact_text.hpp"
#include "text/arena_list.hpp"

#include <sys/mman.h>

#include <mutex>
#include <new>
#include <stdexcept>

namespace lbconf::text {

void Text::init_outside(const char* s, std::size_t n) {
    if (n > kSizeMask) throw std::length_error("text too long");
    char* p = static_cast<char*>(::operator new(n));
    std::memcpy(p, s, n);
    set_outside(p, n, kHeapTag);
}

void Text::set_outside(const char* p, std::size_t n, unsigned char tag) noexcept {
    std::memcpy(bytes_, &p, sizeof p);
    const std::uint64_t w = static_cast<std::uint64_t>(n) | (std::uint64_t{tag} << 56);
    std::memcpy(bytes_ + 8, &w, sizeof w);
}

namespace {

// Blocks of the largest size that arenas have freed, kept mapped for the next
// arena.  A program that reads configuration after configuration would otherwise
// hand the memory of each back to the system and take it anew, page fault by page
// fault, for the next: about a sixth of the time of a reading.  A kept block is
// marked as free to the system (MADV_FREE), which may take its pages back whenever
// it needs memory, at no cost to the process, and at most kKeptBlocks are kept.
class BlockCache {
public:
    static BlockCache& get() {
        static BlockCache* cache = new BlockCache;  // never destroyed: arenas may outlive statics
        return *cache;
    }

    char* take() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!kept_.empty()) {
                char* block = kept_.back();
                kept_.pop_back();
                return block;
            }
        }
        void* block = mmap(nullptr, TextArena::kLargestBlock, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                           -1, 0);
        if (block == MAP_FAILED) throw std::bad_alloc();
        return static_cast<char*>(block);
    }

    void give_back(char* block) noexcept {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (kept_.size() < kKeptBlocks) {
                madvise(block, TextArena::kLargestBlock, MADV_FREE);
                kept_.push_back(block);  // room reserved: cannot throw
                return;
            }
        }
        munmap(block, TextArena::kLargestBlock);
    }

private:
    BlockCache() { kept_.reserve(kKeptBlocks); }
    static constexpr std::size_t kKeptBlocks = 64;
    std::mutex mutex_;
    std::vector<char*> kept_;
};

}  // namespace

TextArena::~TextArena() {
    for (char* block : large_blocks_) BlockCache::get().give_back(block);
}

void TextArena::reset() noexcept {
    blocks_.clear();
    large_used_ = 0;
    next_ = nullptr;
    left_ = 0;
}

char* TextArena::allocate_in_new_block(std::size_t n) {
    blocks_.reserve(blocks_.size() + 1);  // a failure here leaves the arena as it was
    if (n > block_size_ || n > kOwnBlockAbove) {  // a block of its own; the current one goes on
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(n));
        return blocks_.back().get();
    }
    if (block_size_ == kLargestBlock) {
        if (large_used_ == large_blocks_.size()) {
            large_blocks_.reserve(large_blocks_.size() + 1);
            large_blocks_.push_back(BlockCache::get().take());
        }
        next_ = large_blocks_[large_used_++];
    } else {
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(block_size_));
        next_ = blocks_.back().get();
    }
    left_ = block_size_;
    if (block_size_ < kLargestBlock) block_size_ *= 2;
    char* p = next_;
    next_ += n;
    left_ -= n;
    return p;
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
    if (tag() == kHeapTag && heap_size() == s.size()) {
        std::memmove(const_cast<char*>(heap_ptr()), s.data(), s.size());
        return;
    }
    Text fresh(s);
    *this = std::move(fresh);
}

namespace detail {

void* allocate_list(std::size_t bytes) {
    const std::size_t total = bytes + kListHeader;
    char* block = nullptr;
    std::uint64_t where = kOnHeap;
    if (list_arena != nullptr) {
        block = list_arena->allocate_aligned(total);
        where = kInArena;
    } else {
        block = static_cast<char*>(::operator new(total));
    }
    std::memcpy(block, &where, sizeof where);
    return block + kListHeader;
}

void free_list(void* storage) noexcept {
    if (storage == nullptr) return;
    char* block = static_cast<char*>(storage) - kListHeader;
    std::uint64_t where = 0;
    std::memcpy(&where, block, sizeof where);
    if (where == kOnHeap) ::operator delete(block);
}

}  // namespace detail
}  // namespace lbconf::text

