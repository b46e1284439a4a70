// A parsed TOML document as one flat array of nodes, the form the record reader
// works on.  Two parsers fill it: a fast one for the plain forms the writer and
// most hand edits use, which gives up (without a message) on anything else, and
// the full TOML parser, which reads everything, reports syntax errors and gives
// every node its source region for data-error messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lbconf::formats::detail {

enum class TomlType : std::uint8_t { Table, Array, String, Integer, Float, Boolean, DateTime };

// Where a node stands in the source: line and column (counted in code points)
// from 1; the end is just past the node.  All zero when the parser kept none.
struct TomlRegion {
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    std::uint32_t end_line = 0;
    std::uint32_t end_column = 0;
};

// Index of a node; 0 is the root table, which is nobody's child, so 0 also means
// "none" in the links below.
using TomlIndex = std::uint32_t;

struct TomlNode {
    TomlType type = TomlType::Table;
    std::uint8_t state = 0;  // the fast parser's bookkeeping (see toml_fast.cpp)
    TomlIndex next = 0;      // the next entry of the parent table or array
    TomlIndex first = 0;     // tables and arrays: the first and last entries
    TomlIndex last = 0;
    std::uint32_t count = 0;  // tables and arrays: the number of entries
    std::string_view key;     // the key under which the parent table holds it
    union {
        std::int64_t integer;
        double floating;
        bool boolean;
    };
    std::string_view text;  // strings
    TomlRegion region;

    TomlNode() : integer(0) {}
};

struct TomlDoc {
    std::string_view source;
    std::vector<TomlNode> nodes;  // nodes[0] is the root table
    bool has_regions = false;
    // Texts the nodes point into when not into `source`: decoded escapes, or the
    // full parser's own tree, kept alive here.
    std::deque<std::string> decoded;
    std::shared_ptr<void> backing;

    const TomlNode& operator[](TomlIndex i) const { return nodes[i]; }
};

// Containers (tables and arrays) nested deeper than this fail, counted by the
// text's own nesting: one level per key segment of a header or dotted key and per
// "[" or "{" of a value.  It keeps the full parser's recursion bounded.
inline constexpr int kTomlMaxNesting = 128;

// The fast parser: true with `doc` filled when the whole text is valid TOML in
// the forms it knows; false when it is not sure, leaving the text to parse_full.
bool parse_fast(std::string_view text, TomlDoc& doc);

// The full parser: true with `doc` filled, or false with the framed message.
bool parse_full(std::string_view text, TomlDoc& doc, std::string& message);

// The message frame: the position, the source line with carets under the span
// that starts at (line, column) and covers `width` code points, then `message`.
std::string toml_frame(std::string_view source, std::uint32_t line, std::uint32_t column,
                       std::uint32_t width, std::string_view message);

// The found part of a data message for a node ("integer `5`", "map", ...).
std::string toml_found(const TomlDoc& doc, TomlIndex node);

}  // namespace lbconf::formats::detail
