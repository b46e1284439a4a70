/*
 * Looks service names up in the name and port pairs of service_table.inc through an
 * open-addressing hash table over FNV-1a hashes, which holds only 16-bit indices into that array
 * and is built once, on the first call.
 */
#include "records/service_names.hpp"

#include <array>
#include <bit>
#include <cstddef>
#include <memory>

namespace lbconf::records {
namespace {

struct ServiceEntry {
    std::string_view name;
    std::uint16_t port;
};

constexpr ServiceEntry kServices[] = {
#include "service_table.inc"
};
constexpr std::size_t kCount = std::size(kServices);

constexpr std::uint64_t hash_name(std::string_view s) noexcept {
    std::uint64_t h = 1469598103934665603ULL;  // FNV-1a
    for (char c : s) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ULL;
    }
    return h;
}

// Open addressing over indices into kServices; at most half full.
class ServiceTable {
public:
    // Twice the entry count, rounded up to a power of two, so the mask replaces a modulo and at
    // least half the slots stay empty: 300 entries give 600, rounded up to 1024 slots.
    static constexpr std::size_t kSlots = std::bit_ceil(kCount * 2);
    static constexpr std::uint16_t kEmpty = 0xFFFF;

    ServiceTable() {
        slots_.fill(kEmpty);
        for (std::size_t i = 0; i < kCount; ++i) {
            std::size_t slot = hash_name(kServices[i].name) & (kSlots - 1);
            while (slots_[slot] != kEmpty) slot = (slot + 1) & (kSlots - 1);
            slots_[slot] = static_cast<std::uint16_t>(i);
        }
    }

    std::uint16_t find(std::string_view name) const noexcept {
        std::size_t slot = hash_name(name) & (kSlots - 1);
        // Linear probing ends at the first empty slot, which a half-empty table always has; a name
        // not found before it is unknown.
        while (slots_[slot] != kEmpty) {
            const ServiceEntry& e = kServices[slots_[slot]];
            if (e.name == name) return e.port;
            slot = (slot + 1) & (kSlots - 1);
        }
        return kUnknownServicePort;
    }

private:
    std::array<std::uint16_t, kSlots> slots_;
};

static_assert(kCount < ServiceTable::kEmpty);

}  // namespace

std::uint16_t service_port(std::string_view name) noexcept {
    // Built on first use; the language guarantees one build even with racing callers.
    static const std::unique_ptr<const ServiceTable> table = std::make_unique<ServiceTable>();
    return table->find(name);
}

}  // namespace lbconf::records
