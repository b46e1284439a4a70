#include "formats/binary.hpp"

#include <array>
#include <bit>

namespace lbconf::formats {
namespace {

constexpr std::uint64_t kMix = 0x9E3779B97F4A7C15ULL;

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
    static constexpr std::array<std::string_view, 11> names = {
        "",     "LTM",  "partition", "PoolMember", "MemberFqdn", "Pool",
        "Virtual", "Snat", "SnatPool", "Profile", "LtmPath",
    };
    return kind < names.size() ? names[kind] : std::string_view();
}

}  // namespace

std::uint64_t state_checksum(std::uint8_t kind, std::string_view body) noexcept {
    std::uint64_t lanes[4] = {kind ^ kMix, body.size(), kMix * 3, kMix * 5};
    const char* p = body.data();
    std::size_t left = body.size();
    for (; left >= 32; p += 32, left -= 32)
        for (int i = 0; i < 4; ++i) lanes[i] = step(lanes[i], load64(p + 8 * i));
    char tail[32] = {};
    if (left != 0) std::memcpy(tail, p, left);
    for (int i = 0; i < 4; ++i) lanes[i] = step(lanes[i], load64(tail + 8 * i));
    std::uint64_t h = lanes[0];
    for (int i = 1; i < 4; ++i) h = step(h, lanes[i]);
    return h ^ (h >> 29);
}

records::Result<std::uint8_t> state_kind(std::string_view state) {
    if (state.size() < kStateHeaderSize || std::memcmp(state.data(), kStateMagic, 4) != 0)
        return records::Failed{"the data is not an lbconf state"};
    const auto version = static_cast<std::uint8_t>(state[4]);
    if (version != kStateVersion)
        return records::Failed{"the state has version " + std::to_string(version) + "; this lbconf reads version " +
                               std::to_string(kStateVersion)};
    const auto kind = static_cast<std::uint8_t>(state[5]);
    if (kind_name(kind).empty())
        return records::Failed{"the state holds an unknown kind of value (" + std::to_string(kind) + ")"};
    std::uint64_t stored = 0;
    for (int i = 0; i < 8; ++i) stored |= std::uint64_t{static_cast<unsigned char>(state[6 + i])} << (8 * i);
    if (stored != state_checksum(kind, state.substr(kStateHeaderSize)))
        return records::Failed{"the state is damaged: its checksum does not match its bytes"};
    return kind;
}

namespace detail::binary {

bool Reader::long_varint(std::uint64_t& v) noexcept {
    v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        if (p_ == end_) return fail("it ends inside a record");
        const auto b = static_cast<unsigned char>(*p_++);
        v |= std::uint64_t{b & 0x7Fu} << shift;
        if ((b & 0x80) == 0) return true;
    }
    return fail("a length is too long");
}

bool Reader::count(std::size_t& n, std::size_t min_size) noexcept {
    std::uint64_t v = 0;
    if (!varint(v)) return false;
    if (v > left() / min_size) return fail("a list has more items than bytes left for them");
    n = static_cast<std::size_t>(v);
    return true;
}

records::Result<std::string_view> body_of(std::string_view state, std::uint8_t kind) {
    records::Result<std::uint8_t> found = state_kind(state);
    if (!found.ok()) return records::Failed{found.error()};
    if (found.value() != kind)
        return records::Failed{"the state holds a value of type " + std::string(kind_name(found.value())) +
                               ", not " + std::string(kind_name(kind))};
    return state.substr(kStateHeaderSize);
}

}  // namespace detail::binary
}  // namespace lbconf::formats
