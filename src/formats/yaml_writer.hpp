// YAML text of a described record, as a stream of events for the YAML emitter:
// block mappings with keys in declared order, fields the record leaves out
// skipped, block sequences, and "[]" for an empty list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/description.hpp"

namespace lbconf::formats::detail {

// One YAML document being written.  The emitter lays out the block structure;
// this class picks each text's scalar style.
class YamlOut {
public:
    YamlOut();
    ~YamlOut();
    YamlOut(const YamlOut&) = delete;
    YamlOut& operator=(const YamlOut&) = delete;

    void begin_map();
    void end_map();
    void begin_list();
    void end_list();
    void empty_list();  // [] on the key's line

    void key(std::string_view k);
    // Plain when it reads back as the same text; otherwise single-quoted, a literal
    // block when it holds a line break, or double-quoted when only escapes can
    // write it.
    void text(std::string_view s);
    void number(std::uint16_t v);
    void boolean(bool b);
    void null();

    // Ends the document and gives its text.
    std::string take() &&;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

template <records::Described R>
void write_record(YamlOut& out, const R& r);

inline void write_value(YamlOut& out, const records::Text& s) { out.text(s); }
inline void write_value(YamlOut& out, const records::LtmPath& p) { out.text(p.val); }
inline void write_value(YamlOut& out, std::uint16_t v) { out.number(v); }
inline void write_value(YamlOut& out, bool b) { out.boolean(b); }
// Records leave absent optionals out; a description that keeps one gets null.
inline void write_value(YamlOut& out, const std::optional<records::Text>& s) {
    if (s) {
        out.text(*s);
    } else {
        out.null();
    }
}

inline void write_value(YamlOut& out, const records::List<records::Text>& list) {
    if (list.empty()) return out.empty_list();
    out.begin_list();
    for (const records::Text& s : list) out.text(s);
    out.end_list();
}

inline void write_value(YamlOut& out, const records::List<records::Policy>& list) {
    if (list.empty()) return out.empty_list();
    out.begin_list();
    for (const records::Policy& entry : list) {
        out.begin_list();
        out.text(entry.first);
        write_value(out, entry.second);
        out.end_list();
    }
    out.end_list();
}

template <records::Described R>
void write_value(YamlOut& out, const R& r) {
    write_record(out, r);
}

template <records::Described R>
void write_value(YamlOut& out, const records::List<R>& list) {
    if (list.empty()) return out.empty_list();
    out.begin_list();
    for (const R& r : list) write_record(out, r);
    out.end_list();
}

template <records::Described R>
void write_record(YamlOut& out, const R& r) {
    out.begin_map();
    records::for_each_field<R>([&](const auto& f) {
        if (f.omitted(r)) return;
        out.key(f.key);
        write_value(out, f.get(r));
    });
    out.end_map();
}

}  // namespace lbconf::formats::detail
