// The fast TOML parser.  It reads the forms that the writer produces and that
// hand-edited files mostly use — comments, blank lines, CRLF, bare and quoted
// keys, [table] and [[array]] headers, one-line basic and literal strings,
// decimal integers, booleans, arrays over several lines and inline tables — and
// keeps no source positions.  It gives up on everything else (dotted keys,
// multi-line strings, floats, dates, other integer forms, large tables) and on
// every error, so whatever it accepts is valid TOML with the meaning TOML gives
// it; the full parser handles the rest.
//
// It exists for speed: it reads in one linear pass, where the full parser's cost
// grows with the number of arrays of tables already seen each time one is
// reopened.
#include <cstring>
#include <limits>

#include "formats/toml_doc.hpp"
#include "text/unicode.hpp"

namespace lbconf::formats::detail {
namespace {

// TomlNode::state of tables and arrays, for the rules on defining them.
enum State : std::uint8_t {
    kDefined = 0,   // a table defined by a header, an array element or the root
    kImplicit = 1,  // a table created only as a prefix of a header
    kInline = 2,    // an inline table or an array value: closed once written
    kAppendable = 3 // an array of tables
};

// Tables with more keys give up: finding a key walks the table's entries.
constexpr std::uint32_t kMaxKeys = 64;

constexpr bool is_bare_key_char(unsigned char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

constexpr int hex_value(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

class FastParser {
public:
    FastParser(std::string_view text, TomlDoc& doc)
        : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), doc_(doc) {}

    bool document();

private:
    int peek() const noexcept { return p_ != end_ ? static_cast<unsigned char>(*p_) : -1; }
    void skip_blanks() noexcept {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\t')) ++p_;
    }
    bool comment();
    bool line_end();
    // Blanks, line breaks and comments, as allowed between array elements.
    bool skip_array_space();

    bool key(std::string_view& out);
    bool basic_string(std::string_view& out);
    bool literal_string(std::string_view& out);
    bool non_ascii();

    bool value(TomlIndex& out, int depth);
    bool integer(TomlIndex& out);
    bool word(std::string_view w);
    bool array(TomlIndex& out, int depth);
    bool inline_table(TomlIndex& out, int depth);

    bool header();
    bool key_value();

    bool new_node(TomlType type, std::uint8_t state, TomlIndex& out);
    TomlIndex find(TomlIndex table, std::string_view key) const noexcept;
    bool add_entry(TomlIndex table, std::string_view key, TomlIndex child);
    void add_element(TomlIndex array, TomlIndex child) noexcept;

    const char* begin_;
    const char* p_;
    const char* end_;
    TomlDoc& doc_;
    TomlIndex table_ = 0;  // where key/value lines go
    int table_depth_ = 0;  // the nesting of that table's header
};

bool FastParser::new_node(TomlType type, std::uint8_t state, TomlIndex& out) {
    if (doc_.nodes.size() >= std::numeric_limits<TomlIndex>::max()) return false;
    out = static_cast<TomlIndex>(doc_.nodes.size());
    TomlNode& n = doc_.nodes.emplace_back();
    n.type = type;
    n.state = state;
    return true;
}

TomlIndex FastParser::find(TomlIndex table, std::string_view key) const noexcept {
    for (TomlIndex e = doc_.nodes[table].first; e != 0; e = doc_.nodes[e].next) {
        if (doc_.nodes[e].key == key) return e;
    }
    return 0;
}

bool FastParser::add_entry(TomlIndex table, std::string_view key, TomlIndex child) {
    TomlNode& t = doc_.nodes[table];
    if (t.count >= kMaxKeys || find(table, key) != 0) return false;
    doc_.nodes[child].key = key;
    add_element(table, child);
    return true;
}

void FastParser::add_element(TomlIndex parent, TomlIndex child) noexcept {
    TomlNode& t = doc_.nodes[parent];
    if (t.first == 0) {
        t.first = child;
    } else {
        doc_.nodes[t.last].next = child;
    }
    t.last = child;
    ++t.count;
}

// A comment runs to the end of the line and may not hold control characters
// other than tab.
bool FastParser::comment() {
    ++p_;
    while (p_ != end_) {
        const auto c = static_cast<unsigned char>(*p_);
        if (c == '\n' || c == '\r') return true;
        if (c >= 0x80) {
            if (!non_ascii()) return false;
            continue;
        }
        if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
        ++p_;
    }
    return true;
}

// After a statement: blanks, an optional comment, then a line break or the end.
bool FastParser::line_end() {
    skip_blanks();
    if (peek() == '#' && !comment()) return false;
    if (p_ == end_) return true;
    if (*p_ == '\r') ++p_;
    if (p_ == end_ || *p_ != '\n') return false;
    ++p_;
    return true;
}

bool FastParser::skip_array_space() {
    for (;;) {
        skip_blanks();
        const int c = peek();
        if (c == '#') {
            if (!comment()) return false;
        } else if (c == '\n') {
            ++p_;
        } else if (c == '\r') {
            ++p_;
            if (peek() != '\n') return false;
            ++p_;
        } else {
            return true;
        }
    }
}

// One valid UTF-8 sequence at the cursor.
bool FastParser::non_ascii() {
    const text::CodePoint cp = text::decode_at(std::string_view(p_, static_cast<std::size_t>(end_ - p_)), 0);
    if (cp.value == 0xFFFD && cp.size == 1) return false;
    p_ += cp.size;
    return true;
}

bool FastParser::key(std::string_view& out) {
    const int c = peek();
    if (c == '"') return basic_string(out);
    if (c == '\'') return literal_string(out);
    const char* start = p_;
    while (p_ != end_ && is_bare_key_char(static_cast<unsigned char>(*p_))) ++p_;
    out = std::string_view(start, static_cast<std::size_t>(p_ - start));
    return !out.empty();
}

// A one-line basic string; the cursor is on its opening quote.
bool FastParser::basic_string(std::string_view& out) {
    ++p_;
    if (end_ - p_ >= 2 && p_[0] == '"' && p_[1] == '"') return false;  // multi-line
    const char* start = p_;
    std::string* decoded = nullptr;
    const char* run = p_;  // start of the text not yet copied into `decoded`
    for (;;) {
        if (p_ == end_) return false;
        const auto c = static_cast<unsigned char>(*p_);
        if (c == '"') break;
        if (c >= 0x80) {
            if (!non_ascii()) return false;
            continue;
        }
        if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
        if (c != '\\') {
            ++p_;
            continue;
        }
        if (decoded == nullptr) decoded = &doc_.decoded.emplace_back();
        decoded->append(run, static_cast<std::size_t>(p_ - run));
        ++p_;
        if (p_ == end_) return false;
        const char e = *p_++;
        switch (e) {
            case 'b': decoded->push_back('\b'); break;
            case 't': decoded->push_back('\t'); break;
            case 'n': decoded->push_back('\n'); break;
            case 'f': decoded->push_back('\f'); break;
            case 'r': decoded->push_back('\r'); break;
            case '"': decoded->push_back('"'); break;
            case '\\': decoded->push_back('\\'); break;
            case 'u':
            case 'U': {
                const int digits = e == 'u' ? 4 : 8;
                if (end_ - p_ < digits) return false;
                std::uint32_t cp = 0;
                for (int i = 0; i < digits; ++i) {
                    const int h = hex_value(p_[i]);
                    if (h < 0) return false;
                    cp = cp * 16 + static_cast<std::uint32_t>(h);
                }
                if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
                p_ += digits;
                text::append_utf8(*decoded, static_cast<char32_t>(cp));
                break;
            }
            default: return false;
        }
        run = p_;
    }
    if (decoded != nullptr) {
        decoded->append(run, static_cast<std::size_t>(p_ - run));
        out = *decoded;
    } else {
        out = std::string_view(start, static_cast<std::size_t>(p_ - start));
    }
    ++p_;
    return true;
}

// A one-line literal string; the cursor is on its opening quote.
bool FastParser::literal_string(std::string_view& out) {
    ++p_;
    if (end_ - p_ >= 2 && p_[0] == '\'' && p_[1] == '\'') return false;  // multi-line
    const char* start = p_;
    for (;;) {
        if (p_ == end_) return false;
        const auto c = static_cast<unsigned char>(*p_);
        if (c == '\'') break;
        if (c >= 0x80) {
            if (!non_ascii()) return false;
            continue;
        }
        if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
        ++p_;
    }
    out = std::string_view(start, static_cast<std::size_t>(p_ - start));
    ++p_;
    return true;
}

// Whether the character after a number or word ends the value.
constexpr bool ends_value(int c) noexcept {
    return c == -1 || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == ']' || c == '}' ||
           c == '#';
}

// A decimal integer: an optional sign, then 0 or digits without a leading zero.
bool FastParser::integer(TomlIndex& out) {
    bool negative = false;
    if (*p_ == '+' || *p_ == '-') {
        negative = *p_ == '-';
        ++p_;
    }
    const char* digits = p_;
    std::uint64_t magnitude = 0;
    while (p_ != end_ && *p_ >= '0' && *p_ <= '9') {
        if (p_ - digits >= 18) return false;  // 18 digits always fit; leave longer ones
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(*p_ - '0');
        ++p_;
    }
    const auto n = p_ - digits;
    if (n == 0 || (n > 1 && *digits == '0') || !ends_value(peek())) return false;
    if (!new_node(TomlType::Integer, kDefined, out)) return false;
    const auto v = static_cast<std::int64_t>(magnitude);
    doc_.nodes[out].integer = negative ? -v : v;
    return true;
}

bool FastParser::word(std::string_view w) {
    if (static_cast<std::size_t>(end_ - p_) < w.size() || std::memcmp(p_, w.data(), w.size()) != 0) return false;
    p_ += w.size();
    return ends_value(peek());
}

// A value nested `depth` levels deep (see kTomlMaxNesting).
bool FastParser::value(TomlIndex& out, int depth) {
    std::string_view s;
    switch (peek()) {
        case '"':
            if (!basic_string(s) || !new_node(TomlType::String, kDefined, out)) return false;
            doc_.nodes[out].text = s;
            return true;
        case '\'':
            if (!literal_string(s) || !new_node(TomlType::String, kDefined, out)) return false;
            doc_.nodes[out].text = s;
            return true;
        case 't':
        case 'f': {
            const bool b = *p_ == 't';
            if (!word(b ? "true" : "false") || !new_node(TomlType::Boolean, kDefined, out)) return false;
            doc_.nodes[out].boolean = b;
            return true;
        }
        case '[': return array(out, depth);
        case '{': return inline_table(out, depth);
        case '+':
        case '-':
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9': return integer(out);
        default: return false;
    }
}

bool FastParser::array(TomlIndex& out, int depth) {
    if (depth > kTomlMaxNesting || !new_node(TomlType::Array, kInline, out)) return false;
    ++p_;
    for (;;) {
        if (!skip_array_space()) return false;
        if (peek() == ']') break;
        TomlIndex element;
        if (!value(element, depth + 1)) return false;
        add_element(out, element);
        if (!skip_array_space()) return false;
        if (peek() == ',') {
            ++p_;
            continue;
        }
        if (peek() != ']') return false;
        break;
    }
    ++p_;
    return true;
}

bool FastParser::inline_table(TomlIndex& out, int depth) {
    if (depth > kTomlMaxNesting || !new_node(TomlType::Table, kInline, out)) return false;
    ++p_;
    skip_blanks();
    if (peek() == '}') {
        ++p_;
        return true;
    }
    for (;;) {
        std::string_view k;
        if (!key(k)) return false;
        skip_blanks();
        if (peek() != '=') return false;
        ++p_;
        skip_blanks();
        TomlIndex v;
        if (!value(v, depth + 1) || !add_entry(out, k, v)) return false;
        skip_blanks();
        if (peek() == ',') {
            ++p_;
            skip_blanks();
            continue;
        }
        if (peek() != '}') return false;
        ++p_;
        return true;
    }
}

bool FastParser::key_value() {
    std::string_view k;
    if (!key(k)) return false;
    skip_blanks();
    if (peek() != '=') return false;  // a dotted key, among others
    ++p_;
    skip_blanks();
    TomlIndex v;
    return value(v, table_depth_ + 1) && add_entry(table_, k, v) && line_end();
}

// [a.b.c] or [[a.b.c]]: walks the prefix, entering tables (created when missing)
// and the last element of arrays of tables, then defines or appends the last key.
bool FastParser::header() {
    ++p_;
    const bool element = peek() == '[';
    if (element) ++p_;
    TomlIndex table = 0;
    int segments = 0;
    std::string_view k;
    skip_blanks();
    if (!key(k)) return false;
    for (;;) {
        if (++segments > kTomlMaxNesting) return false;
        skip_blanks();
        if (peek() != '.') break;
        ++p_;
        skip_blanks();
        // `k` names a table on the way: enter it.
        TomlIndex next = find(table, k);
        if (next == 0) {
            if (!new_node(TomlType::Table, kImplicit, next) || !add_entry(table, k, next)) return false;
        } else if (doc_[next].type == TomlType::Array && doc_[next].state == kAppendable) {
            next = doc_[next].last;
        } else if (doc_[next].type != TomlType::Table || doc_[next].state == kInline) {
            return false;
        }
        table = next;
        if (!key(k)) return false;
    }
    if (peek() != ']') return false;
    ++p_;
    if (element) {
        if (peek() != ']') return false;
        ++p_;
    }
    TomlIndex existing = find(table, k);
    if (!element) {
        if (existing == 0) {
            if (!new_node(TomlType::Table, kDefined, existing) || !add_entry(table, k, existing)) return false;
        } else if (doc_[existing].type != TomlType::Table || doc_[existing].state != kImplicit) {
            return false;
        }
        doc_.nodes[existing].state = kDefined;
        table_ = existing;
    } else {
        if (existing == 0) {
            if (!new_node(TomlType::Array, kAppendable, existing) || !add_entry(table, k, existing)) return false;
        } else if (doc_[existing].type != TomlType::Array || doc_[existing].state != kAppendable) {
            return false;
        }
        TomlIndex added;
        if (!new_node(TomlType::Table, kDefined, added)) return false;
        add_element(existing, added);
        table_ = added;
    }
    table_depth_ = segments;
    return line_end();
}

bool FastParser::document() {
    if (end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) return false;
    doc_.nodes.reserve(static_cast<std::size_t>(end_ - p_) / 24 + 16);
    TomlIndex root;
    if (!new_node(TomlType::Table, kDefined, root)) return false;
    for (;;) {
        skip_blanks();
        switch (peek()) {
            case -1: return true;
            case '\n': ++p_; break;
            case '#':
            case '\r':
                if (!line_end()) return false;
                break;
            case '[':
                if (!header()) return false;
                break;
            default:
                if (!key_value()) return false;
        }
    }
}

}  // namespace

bool parse_fast(std::string_view text, TomlDoc& doc) {
    doc = TomlDoc{};
    doc.source = text;
    return FastParser(text, doc).document();
}

}  // namespace lbconf::formats::detail
