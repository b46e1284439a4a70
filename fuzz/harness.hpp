// What the libFuzzer harnesses share: the check that stops the run with a message,
// positions inside the input, UTF-8 validity, and the record types the format
// harnesses pick from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "records/ltm.hpp"
#include "records/release.hpp"

namespace fuzz {

// A broken invariant: the message goes to stderr and the process aborts, which
// libFuzzer reports as a crash and saves the input for.
[[noreturn]] inline void fail(const char* file, int line, const char* condition, const std::string& detail) {
    std::fprintf(stderr, "\n%s:%d: invariant broken: %s\n%s\n", file, line, condition, detail.c_str());
    std::abort();
}

#define FUZZ_CHECK(cond, detail)                                       \
    do {                                                               \
        if (!(cond)) ::fuzz::fail(__FILE__, __LINE__, #cond, (detail)); \
    } while (0)

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The text in a shown form: printable ASCII kept, everything else escaped.
inline std::string shown(std::string_view s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        }
    }
    return out + "\"";
}

// Whether `part` lies inside `whole` (an empty view at its very end included).
inline bool inside(std::string_view part, std::string_view whole) {
    const auto* b = whole.data();
    const auto* e = b + whole.size();
    return part.data() >= b && part.data() + part.size() <= e;
}

// Whether `part` is a view of `whole` or one of the literal defaults a grammar
// fills a field with before reading it.
inline bool inside_or(std::string_view part, std::string_view whole, std::string_view literal) {
    return inside(part, whole) || (part.data() == literal.data() && part.size() == literal.size());
}

// Well-formed UTF-8 without surrogates: what the Python binding hands the core,
// as it encodes every str it is given (and refuses lone surrogates).
inline bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n;
        char32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            n = 1, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3, cp = c & 0x07;
        } else {
            return false;
        }
        if (i + n >= s.size()) return false;  // the sequence is cut off by the end
        for (std::size_t k = 1; k <= n; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        const char32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

// Reads `read(&arena)` as the Python classes keep a reading: in an arena, and freed
// by release_unwritten instead of the record's destructor.  The record must equal
// `expected` (the same reading without an arena), or fail the same way; anything the
// reading placed outside the arena but its own lists is then left behind, which
// LeakSanitizer reports.
template <class R, class Read>
void check_arena_reading(const lbconf::records::Result<R>& expected, Read read) {
    lbconf::text::TextArena arena;
    lbconf::records::Result<R> got = read(&arena);
    FUZZ_CHECK(got.ok() == expected.ok(), "a reading into an arena succeeds where one without does not, or fails");
    if (!got.ok()) {
        FUZZ_CHECK(got.error() == expected.error(), "a reading into an arena fails otherwise: " + got.error());
        return;
    }
    FUZZ_CHECK(got.value() == expected.value(), "a reading into an arena gives another record");
    union Kept {
        explicit Kept(R&& r) : record(std::move(r)) {}
        ~Kept() {}
        R record;
    } kept(std::move(got).value());
    lbconf::records::release_unwritten(kept.record);
}

// The record types the format harnesses read, in the order the input's first
// byte picks them; seed_formats writes its seeds with the same indices.
using RecordTypes = std::tuple<lbconf::records::LTM, lbconf::records::Partition, lbconf::records::PoolMember,
                               lbconf::records::MemberFqdn, lbconf::records::Pool, lbconf::records::Virtual,
                               lbconf::records::Snat, lbconf::records::SnatPool, lbconf::records::Profile>;
inline constexpr std::size_t kRecordTypes = std::tuple_size_v<RecordTypes>;

// Calls fn(R{}) with the record type of index `i` (taken modulo their count).
template <class Fn>
void with_record_type(std::size_t i, Fn&& fn) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        ((i % kRecordTypes == I ? (fn(std::tuple_element_t<I, RecordTypes>{}), 0) : 0), ...);
    }(std::make_index_sequence<kRecordTypes>{});
}

template <class R>
inline constexpr std::size_t index_of = [] {
    std::size_t found = 0;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        ((std::is_same_v<R, std::tuple_element_t<I, RecordTypes>> ? (found = I, 0) : 0), ...);
    }(std::make_index_sequence<kRecordTypes>{});
    return found;
}();

}  // namespace fuzz
