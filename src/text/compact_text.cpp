#include "text/compact_text.hpp"
#include "text/arena_list.hpp"

#include <sys/mman.h>

#include <algorithm>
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

namespace {

// Blocks of the largest size that arenas have freed, kept for the next arena.  A
// program that reads configuration after configuration would otherwise see the
// allocator hand the memory of each back to the system and take it anew, page fault
// by page fault, for the next: about a sixth of the time of a reading.  A kept block
// is marked as free to the system (MADV_FREE), which may take its pages back whenever
// it needs memory, at no cost to the process; at most kKeptBlocks are kept.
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
        // From the allocator, not mapped apart: it reuses what the reading freed
        // meanwhile (the lists of pools and virtual servers as they grow).  Aligned to
        // pages, so that marking a kept block free touches no other memory.
        return static_cast<char*>(::operator new(TextArena::kLargestBlock, kPageAlignment));
    }

    // `soon`: the block will likely be taken again at once (an arena emptied for
    // reuse), so its pages are left as they are.
    void give_back(char* block, bool soon = false) noexcept {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (kept_.size() < kKeptBlocks) {
                if (!soon) madvise(block, TextArena::kLargestBlock, MADV_FREE);
                kept_.push_back(block);  // room reserved: cannot throw
                return;
            }
        }
        ::operator delete(block, kPageAlignment);
    }

private:
    BlockCache() { kept_.reserve(kKeptBlocks); }
    static constexpr std::size_t kKeptBlocks = 64;
    static constexpr std::align_val_t kPageAlignment{4096};
    std::mutex mutex_;
    std::vector<char*> kept_;
};

}  // namespace

char* take_large_block() { return BlockCache::get().take(); }
void give_back_large_block(char* block) noexcept { BlockCache::get().give_back(block); }

TextArena::~TextArena() {
    for (char* block : large_blocks_) BlockCache::get().give_back(block);
}

void TextArena::reset() noexcept {
    blocks_.clear();
    if (shared_) std::fill_n(shared_.get(), kSharedSlots, SharedSlot{});  // they named freed bytes
    // The largest blocks go back to the cache, where the next block any arena takes
    // is the last one given back: while a configuration is read, the pages of the
    // blocks of one batch's temporary lists hold the records of the next.
    for (char* block : large_blocks_) BlockCache::get().give_back(block, true);
    large_blocks_.clear();
    next_ = nullptr;
    left_ = 0;
}

void TextArena::share_repeats() {
    if (!shared_) shared_ = std::make_unique<SharedSlot[]>(kSharedSlots);
}

const char* TextArena::repeat_of(std::string_view s) {
    constexpr std::uint64_t kMix = 0x9E3779B97F4A7C15ULL;
    std::uint64_t h = s.size() * kMix;
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, s.data() + i, sizeof w);
        h = (h ^ w) * kMix;
    }
    std::uint64_t tail = 0;
    std::memcpy(&tail, s.data() + i, s.size() - i);
    h = (h ^ tail) * kMix;
    const auto hash = static_cast<std::uint32_t>(h >> 32);
    SharedSlot& slot = shared_[hash & (kSharedSlots - 1)];
    if (slot.hash == hash && slot.size == s.size() && slot.bytes != nullptr &&
        std::memcmp(slot.bytes, s.data(), s.size()) == 0)
        return slot.bytes;
    char* p = allocate(s.size());
    std::memcpy(p, s.data(), s.size());
    slot = {p, static_cast<std::uint32_t>(s.size()), hash};
    return p;
}

char* TextArena::allocate_in_new_block(std::size_t n) {
    blocks_.reserve(blocks_.size() + 1);  // a failure here leaves the arena as it was
    if (n > block_size_ || n > kOwnBlockAbove) {  // a block of its own; the current one goes on
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(n));
        return blocks_.back().get();
    }
    if (block_size_ == kLargestBlock) {
        large_blocks_.reserve(large_blocks_.size() + 1);
        large_blocks_.push_back(BlockCache::get().take());
        next_ = large_blocks_.back();
    } else {
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(block_size_));
        next_ = blocks_.back().get();
    }
    left_ = block_size_;
    block_size_ = std::min(2 * block_size_, kLargestBlock);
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
