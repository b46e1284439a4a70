// What every format's reader and writer needs from a record's description beyond
// the field list itself: key lookup, filling the fields a text left out, and the
// decimal text of numbers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "records/description.hpp"

namespace lbconf::formats::detail {

// The serialised keys of R in declared order.
template <records::Described R>
struct RecordKeys {
    static constexpr std::size_t count = records::field_count<R>;
    static_assert(count <= 32, "readers track the fields seen in 32 bits");

    static constexpr auto keys = []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<std::string_view, count>{std::string_view(records::field_at<R, I>.key)...};
    }(std::make_index_sequence<count>{});

    // The field with this key, or `count`.  Keys mostly come in declared order (as
    // the writers put them), so the field after the previous one is tried first.
    static std::size_t find(std::string_view key, std::size_t hint) noexcept {
        if (hint < count && keys[hint] == key) return hint;
        for (std::size_t i = 0; i < count; ++i)
            if (keys[i] == key) return i;
        return count;
    }
};

template <class R, std::size_t I>
bool fill_one(R& r, const char*& required_key) {
    constexpr const auto& f = records::field_at<R, I>;
    using F = std::decay_t<decltype(f)>;
    if constexpr (F::is_required) {
        required_key = f.key;
        return false;
    } else {
        f.get(r) = f.missing.template make<typename F::Member>();
        return true;
    }
}

// Gives every field whose bit is not in `seen` its missing-key value, in declared
// order.  Stops at the first required one and returns its key (the reader fails
// naming it); nullptr when every field now has a value.
template <records::Described R>
const char* fill_missing_fields(R& r, std::uint32_t seen) {
    const char* required_key = nullptr;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (void)(((seen & (std::uint32_t{1} << I)) != 0 || fill_one<R, I>(r, required_key)) && ...);
    }(std::make_index_sequence<records::field_count<R>>{});
    return required_key;
}

// The decimal digits of `v`, written at the end of `buf`.
inline std::string_view u16_digits(std::uint16_t v, char (&buf)[5]) noexcept {
    char* d = buf + 5;
    do {
        *--d = static_cast<char>('0' + v % 10);
        v = static_cast<std::uint16_t>(v / 10);
    } while (v != 0);
    return {d, static_cast<std::size_t>(buf + 5 - d)};
}

}  // namespace lbconf::formats::detail
