// Records read into an arena of their own, and freed with it.
#pragma once

#include <memory>

#include "python/class_protocol.hpp"
#include "records/release.hpp"
#include "records/result.hpp"

namespace lbconf::python {

// The value of a conversion the caller's text can defeat; its failure becomes a
// RuntimeError with the conversion's message.
template <class T>
T value_or_raise(records::Result<T> result) {
    if (!result.ok()) raise(PyExc_RuntimeError, result.error());
    return std::move(result).value();
}

// A record read from configuration text or a binary state, in one allocation with
// the arena that holds its longer texts, its lists and its shared settings (the
// readers of JSON, YAML and TOML keep only settings there, and say `written`).
// Objects hold the record through shared pointers into that allocation (see
// SharedValue), so the arena lives as long as anything can reach the record.  Until
// something writes to the record in place, it holds nothing outside the arena but
// its own lists' storage, and is freed without visiting the records inside it
// (records::release_unwritten); once written, it is destroyed field by field.
// Copies of the record own their texts and lists and do not keep the arena.
template <class R>
struct ReadRecord {
    text::TextArena arena;  // declared first: destroyed after the record
    bool written = false;
    bool made = false;
    union {
        R record;
    };

    ReadRecord() noexcept {}
    ~ReadRecord() {
        if (!made) return;
        if (written)
            std::destroy_at(&record);
        else
            records::release_unwritten(record);
    }
    ReadRecord(const ReadRecord&) = delete;
    ReadRecord& operator=(const ReadRecord&) = delete;
};

// The record `read(arena)` gives, or the RuntimeError with its failure.  A reader
// that leaves texts or lists of the record outside the arena says `written`: the
// record is then destroyed field by field.
template <class R, class Read>
SharedValue<R> read_in_arena(Read read, bool written = false) {
    auto holder = std::make_shared<ReadRecord<R>>();
    std::construct_at(&holder->record, value_or_raise(read(&holder->arena)));
    holder->made = true;
    holder->written = written;
    return SharedValue<R>(std::shared_ptr<R>(holder, &holder->record), &holder->written);
}

}  // namespace lbconf::python
