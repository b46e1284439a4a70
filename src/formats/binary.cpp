/*
 * Computes the checksum stored in a state's header, checks a state's header, and manages the
 * pieces that a body is written into before it is copied out. StateChecksum feeds each 32-byte
 * block to four lanes, one word per lane. state_checksum applies it to a finished body, and
 * copy_checked applies it while copying a Writer's pieces, so reading and writing reach the same
 * value. Pieces starts in its inline buffer and then takes pieces of 16 kB, 64 kB and the arena
 * block size. The destructor frees each piece by the way that its size says it was taken.
 */
#include "formats/binary.hpp"

#include <algorithm>
#include <array>
#include <bit>

namespace lbconf::formats {
namespace {

// An odd multiplier is invertible modulo 2^64, so xor, multiply and rotate together keep each step
// a bijection.
constexpr std::uint64_t kMix = 0x9E3779B97F4A7C15ULL;

// Reads eight bytes at any alignment, in the machine's byte order.
std::uint64_t load64(const char* p) noexcept {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// One step of a lane: for a fixed word a bijection of the lane's value.
std::uint64_t step(std::uint64_t lane, std::uint64_t word) noexcept {
    return std::rotl((lane ^ word) * kMix, 31);
}

// The type names of the kind bytes, for messages; "" where no kind is defined.
std::string_view kind_name(std::uint8_t kind) noexcept {
    // Indexed by the kind byte, matching StateKind's values 1 to 10; 0 and anything above 10 give
    // "", which state_kind rejects.
    static constexpr std::array<std::string_view, 11> names = {
        "",     "LTM",  "partition", "PoolMember", "MemberFqdn", "Pool",
        "Virtual", "Snat", "SnatPool", "Profile", "LtmPath",
    };
    return kind < names.size() ? names[kind] : std::string_view();
}

}  // namespace

// Seeds the kind into lane 0 and the body size into lane 1, so bodies of different kinds or
// lengths start from different lanes.
StateChecksum::StateChecksum(std::uint8_t kind, std::size_t body_size) noexcept
    : lanes_{kind ^ kMix, body_size, kMix * 3, kMix * 5} {}

// The caller must supply n_blocks * 32 readable bytes; the lanes are held in locals for the loop
// and stored back once.
void StateChecksum::blocks(const char* p, std::size_t n_blocks) noexcept {
    std::uint64_t a = lanes_[0], b = lanes_[1], c = lanes_[2], d = lanes_[3];
    for (; n_blocks != 0; --n_blocks, p += kBlock) {
        a = step(a, load64(p));
        b = step(b, load64(p + 8));
        c = step(c, load64(p + 16));
        d = step(d, load64(p + 24));
    }
    lanes_[0] = a, lanes_[1] = b, lanes_[2] = c, lanes_[3] = d;
}

// The tail is zero-padded to a whole block and stepped even when n is 0; trailing zero bytes are
// still told apart by the size seeded in lane 1.
std::uint64_t StateChecksum::finish(const char* tail, std::size_t n) noexcept {
    char last[kBlock] = {};
    if (n != 0) std::memcpy(last, tail, n);
    blocks(last, 1);
    std::uint64_t h = lanes_[0];
    for (int i = 1; i < 4; ++i) h = step(h, lanes_[i]);
    return h ^ (h >> 29);
}

std::uint64_t state_checksum(std::uint8_t kind, std::string_view body) noexcept {
    StateChecksum sum(kind, body.size());
    // Example: a 70-byte body sends 2 blocks (64 bytes) through blocks() and 6 bytes to finish().
    const std::size_t whole = body.size() / StateChecksum::kBlock;
    sum.blocks(body.data(), whole);
    return sum.finish(body.data() + whole * StateChecksum::kBlock, body.size() % StateChecksum::kBlock);
}

// Checks run in order: size and magic, version from 1 to kStateVersion, a known kind, then the
// checksum at offset 6 against the body after the header.
records::Result<std::uint8_t> state_kind(std::string_view state) {
    if (state.size() < kStateHeaderSize || std::memcmp(state.data(), kStateMagic, 4) != 0)
        return records::Failed{"the data is not an lbconf state"};
    const auto version = static_cast<std::uint8_t>(state[4]);
    if (version < 1 || version > kStateVersion)
        return records::Failed{"the state has version " + std::to_string(version) + "; this lbconf reads versions 1 to " +
                               std::to_string(kStateVersion)};
    const auto kind = static_cast<std::uint8_t>(state[5]);
    if (kind_name(kind).empty())
        return records::Failed{"the state holds an unknown kind of value (" + std::to_string(kind) + ")"};
    if (load_le64(state.data() + 6) != state_checksum(kind, state.substr(kStateHeaderSize)))
        return records::Failed{"the state is damaged: its checksum does not match its bytes"};
    return kind;
}

namespace detail::binary {

namespace {
// The pieces after the first: 16 kB and 64 kB from the heap (below the size the
// allocator maps apart), then blocks of the largest arena size from their cache.
constexpr std::size_t kFirstHeapPiece = std::size_t{16} << 10;
constexpr std::size_t kLastHeapPiece = std::size_t{64} << 10;
}  // namespace

// Only pieces of exactly kLargestBlock came from take_large_block; every other size came from
// new[].
void Pieces::free_piece(char* data, std::size_t size) noexcept {
    if (size == text::TextArena::kLargestBlock)
        text::give_back_large_block(data);
    else
        delete[] data;
}

// first_ is inside the object and is never freed; pieces_ holds the closed pieces, and begin_ to
// end is the open one.
Pieces::~Pieces() {
    for (const Piece& piece : pieces_)
        if (piece.data != first_) free_piece(piece.data, piece.size);
    if (begin_ != first_) free_piece(begin_, static_cast<std::size_t>(end - begin_));
}

void Pieces::next() {
    // Example: leaving the 1024-byte first_ gives 16 kB, leaving 16 kB gives 64 kB, and leaving 64
    // kB or more gives kLargestBlock.
    const std::size_t size = static_cast<std::size_t>(end - begin_);
    const std::size_t next_size = begin_ == first_       ? kFirstHeapPiece
                                  : size < kLastHeapPiece ? kLastHeapPiece
                                                          : text::TextArena::kLargestBlock;
    pieces_.reserve(pieces_.size() + 1);  // so that the piece below is never lost
    char* data = next_size == text::TextArena::kLargestBlock ? text::take_large_block() : new char[next_size];
    // A closed piece keeps only its used count; its unused tail is dropped, so size() counts
    // written bytes alone.
    const std::size_t used = static_cast<std::size_t>(cur - begin_);
    pieces_.push_back({begin_, used, size});
    filled_ += used;
    begin_ = cur = data;
    end = data + next_size;
}

// Fills the open piece and opens more as needed, so n may exceed any one piece.
void Pieces::append(const char* p, std::size_t n) {
    while (n != 0) {
        if (cur == end) next();
        const std::size_t k = std::min(n, static_cast<std::size_t>(end - cur));
        std::memcpy(cur, p, k);
        cur += k;
        p += k;
        n -= k;
    }
}

// The order is values, then texts' bytes, then their 8-byte size; size must be their sum, as
// write_state computes it. Example with pieces of 40 and 30 bytes: 1 block is summed after 40
// bytes, another at 70, none at 78, and finish takes 14 bytes.
std::uint64_t copy_checked(std::uint8_t kind, const Writer& body, char* out, std::size_t size) noexcept {
    StateChecksum sum(kind, size);
    std::size_t copied = 0, summed = 0;
    auto copy = [&](const char* data, std::size_t n) {
        if (n != 0) std::memcpy(out + copied, data, n);
        copied += n;
        // A block that spans two pieces is summed once it is whole in out; summed always trails
        // copied by fewer than 32 bytes.
        const std::size_t blocks = (copied - summed) / StateChecksum::kBlock;
        sum.blocks(out + summed, blocks);
        summed += blocks * StateChecksum::kBlock;
    };
    body.values().each(copy);
    body.texts().each(copy);
    char count[8];
    store_le64(count, body.texts().size());
    copy(count, 8);
    return sum.finish(out + summed, copied - summed);
}

// A failure from state_kind passes through unchanged; a state of another kind fails with a message
// naming both types.
records::Result<StateBody> body_of(std::string_view state, std::uint8_t kind) {
    records::Result<std::uint8_t> found = state_kind(state);
    if (!found.ok()) return records::Failed{found.error()};
    if (found.value() != kind)
        return records::Failed{"the state holds a value of type " + std::string(kind_name(found.value())) +
                               ", not " + std::string(kind_name(kind))};
    return body_of_checked(state);
}

}  // namespace detail::binary
}  // namespace lbconf::formats
