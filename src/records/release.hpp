// Freeing a record read into an arena without visiting the records inside it.
//
// A record read from configuration text or a binary state with an arena keeps every
// longer text and every list below its own fields in that arena (the conversions
// reserve each such list there, with exactly its size); only the record's own lists
// may have storage of their own (a configuration's lists of pools and virtual
// servers grow as blocks are read).  While nothing has written to it, such a record
// is freed by giving back its own lists' storage: the rest goes with the arena.  On
// a configuration of a hundred thousand records this is a few frees instead of a
// walk over every record and text.
#pragma once

#include <memory>
#include <type_traits>

#include "records/description.hpp"

namespace lbconf::records {

// Ends the record's lifetime: gives back its own lists' storage (the items in them
// are not visited) and nothing else.  The record must be one read into an arena and
// not written since, and must not be used or destroyed afterwards.
template <Described R>
void release_unwritten(R& record) noexcept {
    for_each_field<R>([&](const auto& f) {
        using F = std::remove_cvref_t<decltype(f)>;
        if constexpr (F::boxed) {
            // Boxed settings of an unwritten reading lie in its arena with their texts
            // (or are the defaults, held nowhere); reading them must not copy them.
        } else {
            auto& member = f.get(record);
            using M = std::remove_cvref_t<decltype(member)>;
            constexpr Kind kind = kind_of<M>;
            if constexpr (kind == Kind::TextList || kind == Kind::RecordList || kind == Kind::PairList) {
                typename M::allocator_type().deallocate(member.data(), member.capacity());
            } else if constexpr (kind == Kind::Record) {
                release_unwritten(member);
            }
            // Texts, paths, numbers and flags: inline, or in the arena.
        }
    });
}

}  // namespace lbconf::records
