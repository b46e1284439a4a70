// Reads YAML text straight into a described record from the parser's events,
// without building a document first.  Anchored nodes are the only events kept:
// an alias replays them, and a merge key ("<<") replays the maps it names after
// the map's own keys.  Every step returns false after recording the message the
// caller sees, so a failure unwinds without exceptions and the half-read record
// is dropped.
//
// Message positions are those of the offending node (its first event): a wrong
// value, a repeated key, a map that lacks a required key, a sequence of the wrong
// length.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/description.hpp"
#include "formats/data_errors.hpp"
#include "formats/record_fields.hpp"
#include "formats/yaml_scalars.hpp"

namespace lbconf::formats::detail {

enum class YamlEventType : std::uint8_t { Scalar, ListStart, ListEnd, MapStart, MapEnd };

// How a scalar was written: plain and untagged (its value is resolved), plain
// with a tag of its own (resolved as well), as text (quoted, a block, or tagged
// as text), or, whatever its style, with a core tag that names its kind: null,
// boolean, integer, floating point, or the merge key.
enum class ScalarForm : std::uint8_t { Plain, Tagged, Text, Null, Bool, Int, Float, Merge };

struct YamlMark {
    std::size_t line = 0;  // from 0, as the parser counts
    std::size_t column = 0;
};

struct YamlEvent {
    YamlEventType type = YamlEventType::Scalar;
    ScalarForm form = ScalarForm::Plain;
    YamlMark mark;
    std::string_view value;  // valid until the next event is taken

    bool is_scalar() const noexcept { return type == YamlEventType::Scalar; }
    // An empty plain scalar stands for an empty map or sequence where one is wanted.
    bool is_empty_plain() const noexcept {
        return type == YamlEventType::Scalar && form == ScalarForm::Plain && value.empty();
    }
};

// A node kept for later: a range of the kept events, and where the text names
// it (the node itself or an alias of it).
struct YamlNode {
    std::size_t begin = 0;
    std::size_t end = 0;
    YamlMark mark;
};

class YamlReader {
public:
    explicit YamlReader(std::string_view text);
    ~YamlReader();
    YamlReader(const YamlReader&) = delete;
    YamlReader& operator=(const YamlReader&) = delete;

    // The start of the one document; a text without one reads as an empty plain
    // scalar.
    bool start();
    // The next event of the document, aliases replaced by the events they name.
    bool next(YamlEvent& ev);
    // Steps over the rest of the node that `first` began, without recursion.
    bool skip(const YamlEvent& first);
    // Takes the next node without reading it, to read it later with replay().
    bool keep(YamlNode& node);
    // Makes the kept node's events the next ones.
    void replay(const YamlNode& node);
    // Merges nest by recursion; each level counts toward the nesting limit.
    bool enter(const YamlMark& at);
    void leave() noexcept;
    // The end of the document and of the text.
    bool finish();
    // After a failure while reading: a syntax error further on, or a second
    // document, replaces the message.
    void check_rest();

    // A data problem at the node that begins at `at`.
    bool fail(const YamlMark& at, std::string_view message);
    // "invalid type" for the node that `ev` begins.
    bool unexpected(const YamlEvent& ev, std::string_view wanted);

    std::string take_message() &&;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The found part of a message for the node that `ev` begins.
std::string describe(const YamlEvent& ev);

// ---- values ----

bool read_value(YamlReader& rd, const YamlEvent& ev, records::Text& out);
bool read_value(YamlReader& rd, const YamlEvent& ev, std::optional<records::Text>& out);
bool read_value(YamlReader& rd, const YamlEvent& ev, std::uint16_t& out);
bool read_value(YamlReader& rd, const YamlEvent& ev, bool& out);
// One policy entry: a sequence of exactly two values, a text and a list of texts.
bool read_value(YamlReader& rd, const YamlEvent& ev, records::Policy& out);

inline bool read_value(YamlReader& rd, const YamlEvent& ev, records::LtmPath& out) {
    return read_value(rd, ev, out.val);
}

template <records::Described R>
bool read_record(YamlReader& rd, const YamlEvent& ev, R& r);

template <records::Described R>
bool read_value(YamlReader& rd, const YamlEvent& ev, R& r) {
    return read_record(rd, ev, r);
}

// A list of texts, of records or of policy entries; an empty plain value is an
// empty list.
template <class T>
bool read_value(YamlReader& rd, const YamlEvent& ev, records::List<T>& list) {
    list.clear();
    if (ev.is_empty_plain()) return true;
    if (ev.type != YamlEventType::ListStart) return rd.unexpected(ev, data_errors::want_list);
    for (;;) {
        YamlEvent item;
        if (!rd.next(item)) return false;
        if (item.type == YamlEventType::ListEnd) return true;
        if (!read_value(rd, item, list.emplace_back())) return false;
    }
}

// ---- records ----

template <class R>
using YamlFieldReader = bool (*)(YamlReader&, const YamlEvent&, R&);

template <class R, std::size_t I>
bool read_yaml_field(YamlReader& rd, const YamlEvent& ev, R& r) {
    return read_value(rd, ev, records::field_at<R, I>.get(r));
}

template <records::Described R>
struct YamlShape : RecordKeys<R> {
    static constexpr auto readers = []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<YamlFieldReader<R>, sizeof...(I)>{&read_yaml_field<R, I>...};
    }(std::make_index_sequence<RecordKeys<R>::count>{});
};

// Gives every field not in `seen` its missing-key value.  A required one fails:
// with the missing-field text after a map, with the length text after a short
// sequence of `length` elements.
template <records::Described R>
bool fill_missing(YamlReader& rd, const YamlMark& at, R& r, std::uint32_t seen, std::optional<std::size_t> length) {
    const char* key = fill_missing_fields(r, seen);
    if (key == nullptr) return true;
    if (length) return rd.fail(at, data_errors::invalid_length(*length, data_errors::want_record_elements<R>()));
    return rd.fail(at, data_errors::missing_field(key));
}

template <records::Described R>
bool merge_node(YamlReader& rd, const YamlNode& node, R& r, std::uint32_t& filled);

// The entries of a map whose start has been read.  A key repeated within the map
// is an error.  Fields in `filled` are set already (when the map is a merge
// source: by the map it is merged into, or by an earlier source), so their values
// are stepped over.  The maps named by merge keys are read after the map's own
// keys, in order, so that the map's own keys win over merged ones and earlier
// sources over later ones.
template <records::Described R>
bool read_entries(YamlReader& rd, R& r, std::uint32_t& filled) {
    using Shape = YamlShape<R>;
    std::uint32_t seen = 0;
    std::size_t hint = 0;
    std::vector<YamlNode> merges;
    for (;;) {
        YamlEvent key;
        if (!rd.next(key)) return false;
        if (key.type == YamlEventType::MapEnd) break;
        YamlEvent value;
        if (!key.is_scalar()) {
            // A collection as key names no field.
            if (!rd.skip(key) || !rd.next(value) || !rd.skip(value)) return false;
            continue;
        }
        if ((key.form == ScalarForm::Plain && key.value == "<<") || key.form == ScalarForm::Merge) {
            if (!rd.keep(merges.emplace_back())) return false;
            continue;
        }
        // A key tagged as null, boolean or number names no field, whatever its text.
        const bool text_key = key.form == ScalarForm::Plain || key.form == ScalarForm::Tagged ||
                              key.form == ScalarForm::Text;
        const std::size_t i = text_key ? Shape::find(key.value, hint) : Shape::count;
        if (i == Shape::count) {
            if (!rd.next(value) || !rd.skip(value)) return false;
            continue;
        }
        const std::uint32_t bit = std::uint32_t{1} << i;
        if (seen & bit) return rd.fail(key.mark, data_errors::duplicate_field(Shape::keys[i]));
        seen |= bit;
        hint = i + 1;
        if (!rd.next(value)) return false;
        if (filled & bit) {
            if (!rd.skip(value)) return false;
            continue;
        }
        filled |= bit;
        if (!Shape::readers[i](rd, value, r)) return false;
    }
    for (const YamlNode& node : merges)
        if (!merge_node(rd, node, r, filled)) return false;
    return true;
}

// A merge source: a map, or a sequence of maps.
template <records::Described R>
bool merge_node(YamlReader& rd, const YamlNode& node, R& r, std::uint32_t& filled) {
    static constexpr std::string_view wanted = "a map or a sequence of maps to merge";
    rd.replay(node);
    YamlEvent ev;
    if (!rd.next(ev)) return false;
    if (!rd.enter(ev.mark)) return false;
    bool ok = true;
    if (ev.type == YamlEventType::MapStart) {
        ok = read_entries(rd, r, filled);
    } else if (ev.type == YamlEventType::ListStart) {
        for (;;) {
            YamlEvent item;
            if (!rd.next(item)) return false;
            if (item.type == YamlEventType::ListEnd) break;
            if (item.type != YamlEventType::MapStart) return rd.unexpected(item, wanted);
            if (!read_entries(rd, r, filled)) return false;
        }
    } else {
        return rd.unexpected(ev, wanted);
    }
    rd.leave();
    return ok;
}

// The sequence form: the values in declared order, fewer when the rest may take
// their missing-key values.  A longer sequence names its whole length.
template <records::Described R>
bool read_positions(YamlReader& rd, const YamlMark& at, R& r) {
    std::size_t length = 0;
    bool ended = false;
    const bool ok = [&]<std::size_t... I>(std::index_sequence<I...>) {
        return ([&] {
            if (ended) return true;
            YamlEvent ev;
            if (!rd.next(ev)) return false;
            if (ev.type == YamlEventType::ListEnd) {
                ended = true;
                return true;
            }
            ++length;
            return read_yaml_field<R, I>(rd, ev, r);
        }() && ...);
    }(std::make_index_sequence<YamlShape<R>::count>{});
    if (!ok) return false;
    if (ended) return fill_missing(rd, at, r, static_cast<std::uint32_t>((std::uint64_t{1} << length) - 1), length);
    for (;;) {
        YamlEvent ev;
        if (!rd.next(ev)) return false;
        if (ev.type == YamlEventType::ListEnd) break;
        ++length;
        if (!rd.skip(ev)) return false;
    }
    if (length == YamlShape<R>::count) return true;
    return rd.fail(at, data_errors::invalid_length(length, data_errors::want_record_elements<R>()));
}

template <records::Described R>
bool read_record(YamlReader& rd, const YamlEvent& ev, R& r) {
    if (ev.type == YamlEventType::MapStart) {
        std::uint32_t filled = 0;
        return read_entries(rd, r, filled) && fill_missing(rd, ev.mark, r, filled, std::nullopt);
    }
    if (ev.type == YamlEventType::ListStart) return read_positions(rd, ev.mark, r);
    if (ev.is_empty_plain()) return fill_missing(rd, ev.mark, r, 0, std::nullopt);
    return rd.unexpected(ev, data_errors::want_record<R>());
}

}  // namespace lbconf::formats::detail
