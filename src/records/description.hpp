// One description per record: each record lists its fields once, with the C++
// member, the Python attribute, the serialised key, when output leaves the field
// out and what a missing key reads as.  Every format, CSV, dictionaries and the
// Python attributes are generic code over these descriptions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "records/box.hpp"
#include "records/path.hpp"
#include "text/arena_list.hpp"
#include "text/compact_text.hpp"
#include "text/unicode.hpp"

namespace lbconf::records {

using text::Text;

// The lists inside records: those read from configuration text or a binary state
// keep their storage in the reading's arena (text/arena_list.hpp).
template <class T>
using List = text::ArenaList<T>;

// A policy attached to a virtual server: its name and a list of texts.
using Policy = std::pair<Text, List<Text>>;

// Specialised for every record type: `name` (the record's type name in messages),
// `fields` (a tuple of Field values in declared order); a record that keeps
// settings in a Box also names their type (`Settings`) and the box (`box`).
template <class R>
struct Description;

template <class T>
concept Described = requires { Description<T>::fields; };

// The field kinds, derived from the member's C++ type.
enum class Kind : std::uint8_t { Text, Path, OptionalText, U16, Bool, Record, TextList, RecordList, PairList };

template <class M>
struct KindOf;
template <> struct KindOf<Text> { static constexpr Kind value = Kind::Text; };
template <> struct KindOf<LtmPath> { static constexpr Kind value = Kind::Path; };
template <> struct KindOf<std::optional<Text>> { static constexpr Kind value = Kind::OptionalText; };
template <> struct KindOf<std::uint16_t> { static constexpr Kind value = Kind::U16; };
template <> struct KindOf<bool> { static constexpr Kind value = Kind::Bool; };
template <> struct KindOf<List<Text>> { static constexpr Kind value = Kind::TextList; };
template <> struct KindOf<List<Policy>> { static constexpr Kind value = Kind::PairList; };
template <Described R> struct KindOf<R> { static constexpr Kind value = Kind::Record; };
template <Described R> struct KindOf<List<R>> { static constexpr Kind value = Kind::RecordList; };

template <class M>
inline constexpr Kind kind_of = KindOf<M>::value;

// ---- what a missing key reads as ----

struct Required {};
inline constexpr Required required{};

// The member type's empty value ("", 0, false, absent, no items).
struct Empty {
    template <class M>
    M make() const { return M{}; }
};
inline constexpr Empty empty{};

template <class V>
struct Default {
    V value;
    template <class M>
    M make() const { return M(value); }
};

template <class F>
struct DefaultBy {
    F make_value;
    template <class M>
    M make() const { return make_value(); }
};
// Spelt out for compilers without deduction from aggregate initialisation (clang 14).
template <class F>
DefaultBy(F) -> DefaultBy<F>;

// ---- when output leaves a field out ----

inline constexpr auto never = [](const auto&) { return false; };
inline constexpr auto blank = [](std::string_view s) { return text::is_blank(s); };
inline constexpr auto no_text = [](std::string_view s) { return s.empty(); };
inline constexpr auto absent = [](const std::optional<Text>& s) { return !s.has_value(); };
inline constexpr auto is_false = [](bool b) { return !b; };
inline constexpr auto zero = [](std::uint16_t v) { return v == 0; };
inline constexpr auto no_items = [](const auto& list) { return list.empty(); };
inline constexpr auto blank_path = [](const LtmPath& p) { return text::is_blank(p.val); };

// Python access to a field.
enum class Access : std::uint8_t { ReadWrite, WriteOnly };

// Where a field's value lies in its record: a member of the record itself, or a
// member of settings the record keeps in a Box (records/box.hpp).  Reading a boxed
// field never copies; writing one gives the record its own settings first.
template <class R, class M>
struct InRecord {
    M R::*member;
    static constexpr bool boxed = false;
    constexpr const M& get(const R& r) const { return r.*member; }
    constexpr M& get(R& r) const { return r.*member; }
};

template <class R, class B, class M>
struct InBox {
    Box<B> R::*box;
    M B::*member;
    static constexpr bool boxed = true;
    const M& get(const R& r) const { return (r.*box).get().*member; }
    M& get(R& r) const { return (r.*box).edit().*member; }
};

template <class R, class B, class M>
constexpr InBox<R, B, M> in_box(Box<B> R::*box, M B::*member) {
    return {box, member};
}

template <class R, class M, class Omit, class Missing, class Where = InRecord<R, M>>
struct Field {
    using Record = R;
    using Member = M;

    Where where;
    const char* attribute;  // the Python attribute
    const char* key;        // the serialised key
    Omit omit;
    Missing missing;
    Access access = Access::ReadWrite;
    // When set, the Python setter takes text and calls this instead of storing a
    // value of the member's type (paths whose setter re-derives other fields).
    void (*assign_text)(R&, std::string_view) = nullptr;

    static constexpr Kind kind = kind_of<M>;
    static constexpr bool is_required = std::is_same_v<Missing, Required>;
    // Whether the value lies in the record's boxed settings, which other records may
    // share: an object handed out for it must copy before it writes.
    static constexpr bool boxed = Where::boxed;

    constexpr const M& get(const R& r) const { return where.get(r); }
    constexpr M& get(R& r) const { return where.get(r); }
    bool omitted(const R& r) const { return omit(get(r)); }

    constexpr Field write_only() const {
        Field f = *this;
        f.access = Access::WriteOnly;
        return f;
    }
    constexpr Field text_setter(void (*fn)(R&, std::string_view)) const {
        Field f = *this;
        f.assign_text = fn;
        return f;
    }
};

template <class R, class M, class Omit, class Missing>
constexpr Field<R, M, Omit, Missing> field(M R::*member, const char* attribute, const char* key,
                                           Omit omit, Missing missing) {
    return {{member}, attribute, key, omit, missing};
}

template <class R, class B, class M, class Omit, class Missing>
constexpr Field<R, M, Omit, Missing, InBox<R, B, M>> field(InBox<R, B, M> where, const char* attribute,
                                                           const char* key, Omit omit, Missing missing) {
    return {where, attribute, key, omit, missing};
}

template <class R>
inline constexpr std::size_t field_count = std::tuple_size_v<std::decay_t<decltype(Description<R>::fields)>>;

template <class R, std::size_t I>
inline constexpr const auto& field_at = std::get<I>(Description<R>::fields);

// Calls fn(field) for every field in declared order.
template <class R, class Fn>
constexpr void for_each_field(Fn&& fn) {
    std::apply([&](const auto&... f) { (fn(f), ...); }, Description<R>::fields);
}

// Calls fn(field) for every field until it returns true; gives whether one did.
template <class R, class Fn>
constexpr bool any_field(Fn&& fn) {
    return std::apply([&](const auto&... f) { return (fn(f) || ...); }, Description<R>::fields);
}

// Records whose description names boxed settings (see InBox).
template <class R>
concept HasSettings = requires { typename Description<R>::Settings; };

// Whether the boxed fields of R follow one another in declared order (the first
// version of the binary state wrote them as one run of bytes, which its reader steps
// over when it repeats the run before).
template <HasSettings R>
constexpr bool boxed_fields_adjacent() {
    int first = -1, last = -1, count = 0, i = 0;
    for_each_field<R>([&](const auto& f) {
        if (std::decay_t<decltype(f)>::boxed) {
            if (first < 0) first = i;
            last = i;
            ++count;
        }
        ++i;
    });
    return count > 0 && last - first + 1 == count;
}

}  // namespace lbconf::records
