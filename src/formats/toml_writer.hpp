// TOML text of a described record, written in one pass into one growing buffer.
//
// Each table writes its plain values first, one "key = value" line per field, and
// then, in declared order, its nested records as sub-tables and its non-empty
// lists of records as arrays of tables.  A header names the whole chain of keys
// from the root; a sub-table written right after an element of an array of
// tables belongs to that element, which is how TOML nests inside such arrays.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/description.hpp"
#include "formats/write_cursor.hpp"

namespace lbconf::formats::detail {

class TomlOut : public WriteCursor<TomlOut> {
public:
    TomlOut();

    // A basic string: double quotes, TOML escapes for quote, backslash, control
    // characters and DEL.
    void string(std::string_view s);
    void number(std::uint16_t v);
    bool empty() const noexcept { return cur_ == buf_.data(); }

    // A header line for the current key chain: "[a.b]" or "[[a.b]]", after a blank
    // line unless it is the first line of the text.
    void header(bool array_element);
    // The key chain of the headers: enter a key, and leave it again.
    std::size_t enter(std::string_view key);
    void leave(std::size_t mark) { path_.resize(mark); }

    std::string take() &&;

private:
    friend class WriteCursor<TomlOut>;
    void grow(std::size_t n);

    std::string buf_;
    std::string path_;
};

// Every key is written bare, so each must consist of letters, digits, "-" and "_".
template <class R>
consteval bool has_bare_keys() {
    bool ok = true;
    records::for_each_field<R>([&](const auto& f) {
        const std::string_view key = f.key;
        ok = ok && !key.empty();
        for (const char c : key) {
            ok = ok && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '-' || c == '_');
        }
    });
    return ok;
}

// "key = " for field I of R.
template <class R, std::size_t I>
struct TomlKeyToken {
    static constexpr std::string_view key = records::field_at<R, I>.key;
    static constexpr std::array<char, key.size() + 3> text = [] {
        std::array<char, key.size() + 3> t{};
        for (std::size_t i = 0; i < key.size(); ++i) t[i] = key[i];
        t[key.size()] = ' ';
        t[key.size() + 1] = '=';
        t[key.size() + 2] = ' ';
        return t;
    }();
};

// Whether a value other than a nested record is written under headers of its own
// rather than on a value line: a list of records with at least one element.
template <class M>
bool is_table_value([[maybe_unused]] const M& value) {
    if constexpr (records::kind_of<M> == records::Kind::RecordList) {
        return !value.empty();
    } else {
        return false;
    }
}

inline void write_toml_value(TomlOut& out, const records::Text& s) { out.string(s); }
inline void write_toml_value(TomlOut& out, const records::LtmPath& p) { out.string(p.val); }
inline void write_toml_value(TomlOut& out, const std::optional<records::Text>& s) { out.string(*s); }
inline void write_toml_value(TomlOut& out, std::uint16_t v) { out.number(v); }
inline void write_toml_value(TomlOut& out, bool b) {
    if (b) {
        out.put("true", 4);
    } else {
        out.put("false", 5);
    }
}
void write_toml_value(TomlOut& out, const records::List<records::Text>& list);
void write_toml_value(TomlOut& out, const records::List<records::Policy>& list);
// Only an empty list of records is written on a value line.
template <records::Described R>
void write_toml_value(TomlOut& out, const records::List<R>&) {
    out.put("[]", 2);
}

template <records::Described R>
void write_toml_table(TomlOut& out, const R& r);

template <class R, std::size_t I>
void write_toml_line(TomlOut& out, const R& r) {
    constexpr const auto& f = records::field_at<R, I>;
    using M = typename std::decay_t<decltype(f)>::Member;
    if constexpr (records::kind_of<M> != records::Kind::Record) {
        if (f.omitted(r) || is_table_value(f.get(r))) return;
        if constexpr (records::kind_of<M> == records::Kind::OptionalText) {
            // TOML has no null; records leave absent optionals out anyway.
            if (!f.get(r)) return;
        }
        constexpr const auto& token = TomlKeyToken<R, I>::text;
        out.put(token.data(), token.size());
        write_toml_value(out, f.get(r));
        out.put('\n');
    }
}

template <class R, std::size_t I>
void write_toml_subtables(TomlOut& out, const R& r) {
    constexpr const auto& f = records::field_at<R, I>;
    using M = typename std::decay_t<decltype(f)>::Member;
    if constexpr (records::kind_of<M> == records::Kind::Record) {
        if (f.omitted(r)) return;
        const std::size_t mark = out.enter(f.key);
        out.header(false);
        write_toml_table(out, f.get(r));
        out.leave(mark);
    } else if constexpr (records::kind_of<M> == records::Kind::RecordList) {
        if (f.omitted(r) || f.get(r).empty()) return;
        const std::size_t mark = out.enter(f.key);
        for (const auto& element : f.get(r)) {
            out.header(true);
            write_toml_table(out, element);
        }
        out.leave(mark);
    }
}

template <records::Described R>
void write_toml_table(TomlOut& out, const R& r) {
    static_assert(has_bare_keys<R>(), "TOML keys are written bare");
    constexpr auto indices = std::make_index_sequence<records::field_count<R>>{};
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (write_toml_line<R, I>(out, r), ...);
        (write_toml_subtables<R, I>(out, r), ...);
    }(indices);
}

}  // namespace lbconf::formats::detail
