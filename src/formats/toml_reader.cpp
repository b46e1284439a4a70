// The full TOML parser (toml++, used header-only and only in this file), its
// conversion into the flat document, and the framed messages of every TOML
// failure.
#include "formats/toml_reader.hpp"

#include <algorithm>
#include <limits>

#include "text/unicode.hpp"

// toml++ checks some parser states with assertions, and malformed input can reach
// one of them (a control character where a key should start); the parser reports
// that input as an error right after.  The checks stay off in every build, and
// NDEBUG is hidden from the library so that it cannot turn them into optimiser
// assumptions either.
#pragma push_macro("NDEBUG")
#undef NDEBUG
#define TOML_ASSERT(expr) static_cast<void>(0)
#define TOML_HEADER_ONLY 1
#define TOML_EXCEPTIONS 0
#define TOML_ENABLE_FORMATTERS 0
#include <toml++/toml.h>
#pragma pop_macro("NDEBUG")

namespace lbconf::formats::detail {
namespace {

// ---- positions ----

struct LineCol {
    std::uint32_t line;
    std::uint32_t column;
};

// Line and column (in code points, both from 1) of a byte offset.
LineCol position_of(std::string_view source, std::size_t offset) {
    offset = std::min(offset, source.size());
    const std::size_t line_start = offset == 0 ? 0 : source.rfind('\n', offset - 1) + 1;  // npos + 1 == 0
    std::size_t column = 1;
    for (std::size_t i = line_start; i < offset; i += text::decode_at(source, i).size) ++column;
    const auto lines = 1 + std::count(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(line_start), '\n');
    return {static_cast<std::uint32_t>(std::min<std::size_t>(lines, UINT32_MAX)),
            static_cast<std::uint32_t>(std::min<std::size_t>(column, UINT32_MAX))};
}

// The text of line `line` (from 1) without its line break; empty past the end.
std::string_view source_line(std::string_view source, std::uint32_t line) {
    std::size_t start = 0;
    for (std::uint32_t l = 1; l < line; ++l) {
        const std::size_t nl = source.find('\n', start);
        if (nl == std::string_view::npos) return {};
        start = nl + 1;
    }
    std::size_t end = source.find('\n', start);
    if (end == std::string_view::npos) end = source.size();
    if (end > start && source[end - 1] == '\r') --end;
    return source.substr(start, end - start);
}

std::size_t code_points(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); i += text::decode_at(s, i).size) ++n;
    return n;
}

// The text of a region that lies on one line (how a date or time was written).
std::string_view slice(std::string_view source, const TomlRegion& r) {
    if (r.line != r.end_line || r.end_column <= r.column) return {};
    const std::string_view line = source_line(source, r.line);
    std::size_t begin = 0, end = 0, i = 0;
    for (std::uint32_t col = 1; i <= line.size(); ++col) {
        if (col == r.column) begin = i;
        if (col == r.end_column) {
            end = i;
            break;
        }
        if (i == line.size()) return {};
        i += text::decode_at(line, i).size;
    }
    return line.substr(begin, end - begin);
}

// ---- what the parser is not shown ----

// toml++ 3.3 classifies a non-ASCII character as white space or not with a
// function that reaches __builtin_unreachable() for most of U+00A1-U+0499,
// U+2CEE-U+30E7 and U+FBF6-U+FEFE, and it asks that question wherever white space
// may stand: outside strings and comments (including anywhere in an unquoted
// value, which it reads up to a value terminator), after a backslash in a
// multi-line basic string, and after a line-ending backslash.  The first two are syntax
// errors anyway, so the parser only gets the text before such a character and the
// error is reported at it (unless the parser finds an earlier one).  The third is
// valid; the character is handed over as the equivalent \uXXXX escape.
struct Prescan {
    std::size_t deep = std::string_view::npos;   // where the nesting passes the limit
    std::size_t fatal = std::string_view::npos;  // a character the parser must not see
    std::string fatal_message;
    std::vector<std::size_t> escapes;  // characters to hand over escaped, in text order
};

constexpr bool is_non_ascii(char c) noexcept { return static_cast<unsigned char>(c) >= 0x80; }

constexpr bool is_value_end(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ']' || c == '}' || c == ',' || c == '#';
}

std::string quoted_char(std::string_view s, std::size_t at) {
    return std::string(s.substr(at, text::decode_at(s, at).size));
}

// One pass over the text that finds both the nesting that passes the limit and
// the characters above, stopping at the first of the two that the parser must not
// see.  The nesting count follows the syntax, as the fast parser does: a header of
// n keys opens n levels, a dotted key n levels below its table, and each "[" or "{"
// of a value one more.  Only a valid prefix of the text needs an exact count,
// since the parser stops at the first error.
Prescan prescan(std::string_view s) {
    struct Open {
        char kind;  // '[' an array value, '{' an inline table
        int depth;
    };
    Prescan out;
    std::vector<Open> open;
    int table_depth = 0;  // of the last header
    int segments = 1;     // of the key being read
    int value_depth = 0;  // of the value after the last "="
    bool statement_start = true;
    bool in_key = true;
    bool in_header = false;
    const std::size_t n = s.size();

    const auto fail = [&](std::size_t at, std::string message) {
        out.fatal = at;
        out.fatal_message = std::move(message);
    };

    // Steps over a string whose opening quote is at i; gives the index after it,
    // or npos after a failure.
    const auto skip_string = [&](std::size_t i) -> std::size_t {
        const char q = s[i];
        const bool basic = q == '"';
        if (i + 2 < n && s[i + 1] == q && s[i + 2] == q) {
            for (i += 3; i < n; ++i) {
                if (basic && s[i] == '\\') {
                    std::size_t j = i + 1;
                    if (j < n && is_non_ascii(s[j])) {
                        fail(j, "Error while parsing string: unknown escape sequence '\\" + quoted_char(s, j) + "'");
                        return std::string_view::npos;
                    }
                    while (j < n && (s[j] == ' ' || s[j] == '\t')) ++j;
                    if (j > i + 1 && j < n && is_non_ascii(s[j])) {
                        fail(j, "Error while parsing string: line-ending backslashes must be the last "
                                "non-whitespace character on the line");
                        return std::string_view::npos;
                    }
                    if (j < n && (s[j] == '\n' || s[j] == '\r')) {
                        while (j < n && (s[j] == ' ' || s[j] == '\t' || s[j] == '\n' || s[j] == '\r')) ++j;
                        if (j < n && is_non_ascii(s[j])) out.escapes.push_back(j);
                        i = j - 1;
                    } else {
                        ++i;  // the escaped character
                    }
                } else if (s[i] == q && i + 2 < n && s[i + 1] == q && s[i + 2] == q) {
                    i += 3;
                    for (int extra = 0; extra < 2 && i < n && s[i] == q; ++extra) ++i;
                    return i;
                }
            }
            return n;
        }
        for (++i; i < n && s[i] != '\n'; ++i) {
            if (basic && s[i] == '\\') {
                ++i;
            } else if (s[i] == q) {
                return i + 1;
            }
        }
        return i;
    };

    for (std::size_t i = 0; i < n;) {
        const char c = s[i];
        if (c == '#') {
            while (i < n && s[i] != '\n') ++i;
            continue;
        }
        if (c == '\n') {
            if (open.empty()) {
                statement_start = true;
                in_key = true;
                in_header = false;
                segments = 1;
            }
            ++i;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        if (is_non_ascii(c)) {
            if (i == 0 && s.starts_with("\xEF\xBB\xBF")) {  // a byte order mark
                i = 3;
                continue;
            }
            fail(i, "unexpected character '" + quoted_char(s, i) + "'");
            return out;
        }
        if (statement_start) {
            statement_start = false;
            if (c == '[') {
                in_header = true;
                ++i;
                if (i < n && s[i] == '[') ++i;
                continue;
            }
        }
        if (c == '"' || c == '\'') {
            i = skip_string(i);
            if (i == std::string_view::npos) return out;
            continue;
        }
        if (in_key) {
            if (c == '.') {
                ++segments;
            } else if (c == '=' && !in_header) {
                // The tables a dotted key opens stand one level above its value.
                in_key = false;
                value_depth = (open.empty() ? table_depth : open.back().depth) + segments;
                if (value_depth - 1 > kTomlMaxNesting) {
                    out.deep = i;
                    return out;
                }
            } else if (c == ']' && in_header) {
                table_depth = segments;
                if (table_depth > kTomlMaxNesting) {
                    out.deep = i;
                    return out;
                }
                in_key = false;
                in_header = false;
            } else if (c == '}' && !open.empty() && open.back().kind == '{') {
                open.pop_back();
                in_key = false;
            }
            ++i;
            continue;
        }
        switch (c) {
            case '[':
            case '{': {
                const int depth = !open.empty() && open.back().kind == '[' ? open.back().depth + 1 : value_depth;
                if (depth > kTomlMaxNesting) {
                    out.deep = i;
                    return out;
                }
                open.push_back({c, depth});
                if (c == '{') {
                    in_key = true;
                    segments = 1;
                }
                break;
            }
            case ']':
            case '}':
                if (!open.empty() && open.back().kind == (c == ']' ? '[' : '{')) open.pop_back();
                break;
            case ',':
                if (!open.empty() && open.back().kind == '{') {
                    in_key = true;
                    segments = 1;
                }
                break;
            default:
                // An unquoted value (number, date, boolean...): the parser reads it
                // up to a value terminator, quotes included.
                for (; i < n && !is_value_end(s[i]); ++i) {
                    if (is_non_ascii(s[i])) {
                        fail(i, "unexpected character '" + quoted_char(s, i) + "'");
                        return out;
                    }
                }
                continue;
        }
        ++i;
    }
    return out;
}

// A character handed over as an escape: where it stands in the text, and how many
// columns longer the escape is.
struct Escape {
    std::uint32_t line;
    std::uint32_t column;
    std::uint32_t extra;
};

// The text the parser gets: the characters of `escapes` written as \uXXXX or
// \UXXXXXXXX, up to `end`.
std::string escaped_text(std::string_view s, const std::vector<std::size_t>& escapes, std::size_t end,
                         std::vector<Escape>& placed) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(end + escapes.size() * 8);
    std::size_t from = 0;
    std::uint32_t line = 1;
    for (const std::size_t at : escapes) {
        if (at >= end) break;
        // Each escaped character is the first one of its line after blanks.
        line += static_cast<std::uint32_t>(std::count(s.begin() + static_cast<std::ptrdiff_t>(from),
                                                      s.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
        const std::size_t line_start = s.rfind('\n', at) + 1;
        const text::CodePoint cp = text::decode_at(s, at);
        out.append(s.substr(from, at - from));
        const int digits = cp.value > 0xFFFF ? 8 : 4;
        out += digits == 8 ? "\\U" : "\\u";
        for (int d = digits - 1; d >= 0; --d) out.push_back(kHex[(cp.value >> (4 * d)) & 0xF]);
        placed.push_back({line, static_cast<std::uint32_t>(at - line_start + 1), static_cast<std::uint32_t>(digits + 1)});
        from = at + cp.size;
    }
    out.append(s.substr(from, end - from));
    return out;
}

// Maps a column of the escaped text back to the original one.  A line holds at
// most one escaped character.
std::uint32_t unescape_column(const std::vector<Escape>& escapes, std::uint32_t line, std::uint32_t column) {
    const auto e = std::lower_bound(escapes.begin(), escapes.end(), line,
                                    [](const Escape& x, std::uint32_t l) { return x.line < l; });
    if (e == escapes.end() || e->line != line || column <= e->column) return column;
    if (column <= e->column + e->extra) return e->column;  // inside the escape: its character
    return column - e->extra;
}

// ---- conversion of the parser's tree ----

TomlRegion region_of(const toml::node& n, const std::vector<Escape>& escapes) {
    const toml::source_region& s = n.source();
    if (escapes.empty()) return {s.begin.line, s.begin.column, s.end.line, s.end.column};
    return {s.begin.line, unescape_column(escapes, s.begin.line, s.begin.column), s.end.line,
            unescape_column(escapes, s.end.line, s.end.column)};
}

bool before(const TomlRegion& a, const TomlRegion& b) {
    return a.line != b.line ? a.line < b.line : a.column < b.column;
}

class Converter {
public:
    Converter(TomlDoc& doc, const std::vector<Escape>& escapes) : doc_(doc), escapes_(escapes) {}

    // The node for `n` and everything under it; nesting is bounded by the limit
    // checked before parsing.
    TomlIndex convert(const toml::node& n, std::string_view key) {
        const auto index = static_cast<TomlIndex>(doc_.nodes.size());
        doc_.nodes.emplace_back();
        {
            TomlNode& out = doc_.nodes[index];
            out.key = key;
            out.region = region_of(n, escapes_);
            switch (n.type()) {
                case toml::node_type::table: out.type = TomlType::Table; break;
                case toml::node_type::array: out.type = TomlType::Array; break;
                case toml::node_type::string:
                    out.type = TomlType::String;
                    out.text = n.as_string()->get();
                    break;
                case toml::node_type::integer:
                    out.type = TomlType::Integer;
                    out.integer = n.as_integer()->get();
                    break;
                case toml::node_type::floating_point:
                    out.type = TomlType::Float;
                    out.floating = n.as_floating_point()->get();
                    break;
                case toml::node_type::boolean:
                    out.type = TomlType::Boolean;
                    out.boolean = n.as_boolean()->get();
                    break;
                default: out.type = TomlType::DateTime; break;
            }
        }
        if (const toml::table* t = n.as_table()) {
            // The tree keeps keys sorted; the document keeps them in text order.
            std::vector<TomlIndex> entries;
            entries.reserve(t->size());
            for (const auto& [k, v] : *t) entries.push_back(convert(v, k.str()));
            std::stable_sort(entries.begin(), entries.end(), [&](TomlIndex a, TomlIndex b) {
                return before(doc_.nodes[a].region, doc_.nodes[b].region);
            });
            link(index, entries);
        } else if (const toml::array* a = n.as_array()) {
            std::vector<TomlIndex> elements;
            elements.reserve(a->size());
            for (const toml::node& v : *a) elements.push_back(convert(v, {}));
            link(index, elements);
        }
        return index;
    }

private:
    void link(TomlIndex parent, const std::vector<TomlIndex>& children) {
        TomlNode& p = doc_.nodes[parent];
        p.count = static_cast<std::uint32_t>(children.size());
        for (std::size_t i = 0; i < children.size(); ++i) {
            if (i == 0) {
                p.first = children[i];
            } else {
                doc_.nodes[children[i - 1]].next = children[i];
            }
        }
        p.last = children.empty() ? 0 : children.back();
    }

    TomlDoc& doc_;
    const std::vector<Escape>& escapes_;
};

}  // namespace

// ---- messages ----

namespace {

// Appends the text as valid UTF-8: a byte that starts no valid sequence becomes
// U+FFFD.  Messages reach Python as str, so they must always decode.
void append_valid(std::string& out, std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const text::CodePoint cp = text::decode_at(s, i);
        if (cp.value == 0xFFFD && cp.size == 1) {
            out += "\xEF\xBF\xBD";
        } else {
            out.append(s.data() + i, cp.size);
        }
        i += cp.size;
    }
}

}  // namespace

std::string toml_frame(std::string_view source, std::uint32_t line, std::uint32_t column, std::uint32_t width,
                       std::string_view message) {
    const std::string number = std::to_string(line);
    const std::string gutter(number.size(), ' ');
    const std::string_view text = source_line(source, line);

    std::string out = "TOML parse error at line " + number + ", column " + std::to_string(column) + "\n";
    out += gutter;
    out += " |\n";
    out += number;
    out += " | ";
    append_valid(out, text);
    out += "\n";
    out += gutter;
    out += " | ";
    // Carets under the span; a tab in the line is repeated so that they line up.
    std::uint32_t col = 1;
    for (std::size_t i = 0; i < text.size() && col < column; ++col) {
        const text::CodePoint cp = text::decode_at(text, i);
        out.push_back(cp.value == '\t' ? '\t' : ' ');
        i += cp.size;
    }
    if (col < column) out.append(column - col, ' ');
    out.append(std::max<std::uint32_t>(width, 1), '^');
    out += "\n";
    append_valid(out, message);
    out += "\n";
    return out;
}

std::string toml_found(const TomlDoc& doc, TomlIndex node) {
    const TomlNode& n = doc[node];
    switch (n.type) {
        case TomlType::Table: return std::string(data_errors::found_map);
        case TomlType::Array: return std::string(data_errors::found_list);
        case TomlType::String: return data_errors::found_text(n.text);
        case TomlType::Integer: {
            const auto magnitude = n.integer < 0 ? 0 - static_cast<std::uint64_t>(n.integer)
                                                 : static_cast<std::uint64_t>(n.integer);
            return data_errors::found_integer(magnitude, n.integer < 0);
        }
        case TomlType::Float: return data_errors::found_float(n.floating);
        case TomlType::Boolean: return data_errors::found_bool(n.boolean);
        case TomlType::DateTime: break;
    }
    // TOML's dates and times, as written.
    return "datetime `" + std::string(slice(doc.source, n.region)) + "`";
}

bool TomlReader::fail(TomlIndex node, std::string_view message) {
    // Without regions the caller reads the text again with the full parser.
    if (!doc_.has_regions) return false;
    if (node == 0) {
        message_ = toml_frame(doc_.source, 1, 1, 1, message);
        return false;
    }
    const TomlRegion& r = doc_[node].region;
    std::uint32_t width = 1;
    if (r.end_line == r.line && r.end_column > r.column) {
        width = r.end_column - r.column;
    } else if (r.end_line > r.line) {
        const std::size_t rest = code_points(source_line(doc_.source, r.line)) + 1;
        width = rest > r.column ? static_cast<std::uint32_t>(rest - r.column) : 1;
    }
    message_ = toml_frame(doc_.source, r.line, r.column, width, message);
    return false;
}

bool TomlReader::invalid_type(TomlIndex node, std::string_view wanted) {
    if (!doc_.has_regions) return false;
    return fail(node, data_errors::invalid_type(toml_found(doc_, node), wanted));
}

bool TomlReader::invalid_u16(TomlIndex node) {
    if (!doc_.has_regions) return false;
    return fail(node, data_errors::invalid_value(toml_found(doc_, node), data_errors::want_u16));
}

bool TomlReader::invalid_length(TomlIndex node, std::size_t n, std::string_view wanted) {
    if (!doc_.has_regions) return false;
    return fail(node, data_errors::invalid_length(n, wanted));
}

bool TomlReader::missing(TomlIndex table, std::string_view key) {
    if (!doc_.has_regions) return false;
    return fail(table, data_errors::missing_field(key));
}

// ---- the full parser ----

bool parse_full(std::string_view text, TomlDoc& doc, std::string& message) {
    doc = TomlDoc{};
    doc.source = text;
    doc.has_regions = true;
    if (text.size() >= std::numeric_limits<std::uint32_t>::max()) {
        message = toml_frame(text, 1, 1, 1, "document too large");
        return false;
    }
    const Prescan scan = prescan(text);
    if (scan.deep != std::string_view::npos) {
        const LineCol p = position_of(text, scan.deep);
        message = toml_frame(text, p.line, p.column, 1, "recursion limit exceeded");
        return false;
    }
    std::vector<Escape> escapes;
    std::string escaped;
    std::string_view parsed = text;
    if (!scan.escapes.empty() || scan.fatal != std::string_view::npos) {
        escaped = escaped_text(text, scan.escapes, std::min(scan.fatal, text.size()), escapes);
        parsed = escaped;
    }

    toml::parse_result result = toml::parse(parsed);
    if (scan.fatal != std::string_view::npos) {
        // An error the parser finds before the character stands; otherwise the
        // character is the first error.
        const LineCol at = position_of(text, scan.fatal);
        if (!result) {
            const toml::source_position& e = result.error().source().begin;
            const std::uint32_t column = unescape_column(escapes, e.line, e.column);
            if (e.line < at.line || (e.line == at.line && column < at.column)) {
                message = toml_frame(text, e.line, column, 1, result.error().description());
                return false;
            }
        }
        message = toml_frame(text, at.line, at.column, 1, scan.fatal_message);
        return false;
    }
    if (!result) {
        const toml::source_position& e = result.error().source().begin;
        message = toml_frame(text, e.line, unescape_column(escapes, e.line, e.column), 1, result.error().description());
        return false;
    }
    auto tree = std::make_shared<toml::table>(std::move(result).table());
    doc.nodes.reserve(64);
    Converter(doc, escapes).convert(*tree, {});
    doc.backing = std::move(tree);
    return true;
}

}  // namespace lbconf::formats::detail
