#include "formats/yaml_reader.hpp"

#include <yaml.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <unordered_map>

#include "text/unicode.hpp"

namespace lbconf::formats::detail {
namespace {

// Collections nested deeper than this fail, in the text and in what its aliases
// expand to; so do merges that merge maps that merge, and so on.
constexpr std::size_t kMaxDepth = 128;

// Aliases may replay at most this many events and scalar bytes, or so many times
// what the text itself holds if that is more, so that a small text cannot
// expand into an unbounded record.
constexpr std::size_t kMinReplayEvents = std::size_t{1} << 20;
constexpr std::size_t kMinReplayBytes = std::size_t{1} << 24;
constexpr std::size_t kReplayFactor = 16;

constexpr std::size_t kOpen = std::numeric_limits<std::size_t>::max();

// An event kept for replay: the events of anchored nodes and of merge sources.
// An alias among them stays one entry that names its target.
struct Kept {
    YamlEventType type;
    ScalarForm form;
    bool alias;
    YamlMark mark;
    YamlNode target;
    std::string value;
};

// The node an anchor names; `end` is kOpen while the node is still being read.
struct Anchor {
    std::size_t begin;
    std::size_t end;
};

struct OpenAnchor {
    std::size_t anchor;
    std::size_t depth;  // the kept containers open around the node
};

struct Replay {
    std::size_t pos;
    std::size_t end;
};

// An event from the parser, or an alias with the node it names.
struct Raw {
    YamlEvent ev;
    bool alias = false;
    YamlNode target;
};

std::string position(std::size_t line, std::size_t column) {
    return " at line " + std::to_string(line + 1) + " column " + std::to_string(column + 1);
}

bool is_tag(const yaml_char_t* tag, const char* name) {
    return std::strcmp(reinterpret_cast<const char*>(tag), name) == 0;
}

// Quoted and block scalars are text, and so is anything tagged as text; the core
// value tags name the kind whatever the style; other tags leave plain scalars to
// be resolved.
ScalarForm scalar_form(const yaml_event_t& e) {
    const yaml_char_t* tag = e.data.scalar.tag;
    const bool plain = e.data.scalar.style == YAML_PLAIN_SCALAR_STYLE;
    if (tag == nullptr) return plain ? ScalarForm::Plain : ScalarForm::Text;
    if (is_tag(tag, "tag:yaml.org,2002:str") || is_tag(tag, "!")) return ScalarForm::Text;
    if (is_tag(tag, "tag:yaml.org,2002:null")) return ScalarForm::Null;
    if (is_tag(tag, "tag:yaml.org,2002:bool")) return ScalarForm::Bool;
    if (is_tag(tag, "tag:yaml.org,2002:int")) return ScalarForm::Int;
    if (is_tag(tag, "tag:yaml.org,2002:float")) return ScalarForm::Float;
    if (is_tag(tag, "tag:yaml.org,2002:merge")) return ScalarForm::Merge;
    return plain ? ScalarForm::Tagged : ScalarForm::Text;
}

// The kind a core tag asks for; Text for the other forms.
PlainKind tagged_kind(ScalarForm form) {
    switch (form) {
        case ScalarForm::Null: return PlainKind::Null;
        case ScalarForm::Bool: return PlainKind::Bool;
        case ScalarForm::Int: return PlainKind::Int;
        case ScalarForm::Float: return PlainKind::Float;
        default: return PlainKind::Text;
    }
}

// What a scalar stands for: text as written, or its value as its tag or, without
// one, its plain form says.
PlainValue resolve(const YamlEvent& ev) {
    switch (ev.form) {
        case ScalarForm::Plain:
        case ScalarForm::Tagged: return resolve_plain(ev.value);
        case ScalarForm::Text:
        case ScalarForm::Merge: return PlainValue{};
        default: return resolve_tagged(ev.value, tagged_kind(ev.form));
    }
}

// What a scalar tagged with a core kind must be, when its text is not of that kind.
std::string_view tag_wants(ScalarForm form) {
    switch (form) {
        case ScalarForm::Bool: return data_errors::want_bool;
        case ScalarForm::Int: return data_errors::want_integer;
        case ScalarForm::Float: return data_errors::want_float;
        default: return data_errors::want_merge;
    }
}

YamlMark mark_of(const yaml_mark_t& m) { return {m.line, m.column}; }

}  // namespace

struct YamlReader::Impl {
    std::string_view text;
    yaml_parser_t parser;
    yaml_event_t event;
    bool has_event = false;

    std::vector<Kept> kept;
    std::vector<Anchor> anchors;
    std::unordered_map<std::string, std::size_t> anchor_ids;
    std::vector<OpenAnchor> open;
    std::size_t kept_depth = 0;
    bool keep_next = false;  // the next node from the parser opens a nameless anchor

    std::vector<Replay> replays;
    std::size_t replayed_events = 0;
    std::size_t replayed_bytes = 0;
    std::size_t parsed_events = 0;
    YamlMark alias_mark;  // the alias in the text whose expansion is being read

    std::size_t depth = 0;      // collections open among the events handed out
    std::size_t raw_depth = 0;  // collections open in the parser's stream
    std::size_t merge_depth = 0;

    std::size_t documents = 0;  // document starts the parser has given
    bool syntax_failed = false;
    bool no_document = false;
    bool empty_pending = false;
    YamlMark empty_mark;

    std::string message;

    explicit Impl(std::string_view t) : text(t) {
        if (!yaml_parser_initialize(&parser)) throw std::bad_alloc();  // its only failure
        yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(t.data()), t.size());
    }
    ~Impl() {
        if (has_event) yaml_event_delete(&event);
        yaml_parser_delete(&parser);
    }

    bool fail(const YamlMark& at, std::string_view what) {
        message.assign(what);
        message += position(at.line, at.column);
        return false;
    }

    // The parser's own message: its problem and, when it names one, the
    // construct it was reading, each with its position.
    bool syntax_error() {
        // Running out of memory is no fault of the text.
        if (parser.error == YAML_MEMORY_ERROR) throw std::bad_alloc();
        syntax_failed = true;
        message = parser.problem ? parser.problem : "unknown error";
        if (parser.error == YAML_READER_ERROR) {
            // The reader reports a byte offset rather than a position.
            const std::size_t offset = std::min(parser.problem_offset, text.size());
            std::size_t line = 0, line_start = 0;
            for (std::size_t i = 0; i < offset; ++i) {
                if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) {
                    ++line;
                    line_start = i + 1;
                }
            }
            std::size_t column = 0;
            for (std::size_t i = line_start; i < offset; i += text::decode_at(text, i).size) ++column;
            message += position(line, column);
        } else {
            message += position(parser.problem_mark.line, parser.problem_mark.column);
        }
        if (parser.context) {
            message += ", ";
            message += parser.context;
            message += position(parser.context_mark.line, parser.context_mark.column);
        }
        return false;
    }

    bool parse() {
        if (has_event) {
            yaml_event_delete(&event);
            has_event = false;
        }
        // The parser gives no event at all, without failing, once it has failed
        // before or after the end of the stream.
        if (!yaml_parser_parse(&parser, &event) || event.type == YAML_NO_EVENT) return syntax_error();
        has_event = true;
        ++parsed_events;
        if (event.type == YAML_DOCUMENT_START_EVENT) ++documents;
        return true;
    }

    // Parses the rest of the text without reading it, so that a syntax error
    // anywhere, and then a second document, are reported before what the first
    // document means.
    //
    // Nesting is limited here too: the parser takes time that grows with the square
    // of the depth of nested flow collections.
    bool read_rest() {
        if (syntax_failed) return false;
        std::size_t open_now = raw_depth;
        if (open_now > kMaxDepth) return false;  // the failure was the limit itself
        while (event.type != YAML_STREAM_END_EVENT) {
            if (!parse()) return false;
            if (event.type == YAML_SEQUENCE_START_EVENT || event.type == YAML_MAPPING_START_EVENT) {
                if (++open_now > kMaxDepth) return fail(mark_of(event.start_mark), "recursion limit exceeded");
            } else if (event.type == YAML_SEQUENCE_END_EVENT || event.type == YAML_MAPPING_END_EVENT) {
                --open_now;
            }
        }
        if (documents > 1) {
            message = "deserializing from YAML containing more than one document is not supported";
            return false;
        }
        return true;
    }

    bool count_replay(std::size_t events, std::size_t bytes) {
        replayed_events += events;
        replayed_bytes += bytes;
        if (replayed_events > std::max(kMinReplayEvents, kReplayFactor * parsed_events) ||
            replayed_bytes > std::max(kMinReplayBytes, kReplayFactor * text.size()))
            return fail(alias_mark, "repetition limit exceeded");
        return true;
    }

    // Opens an anchor at the node whose first event is about to be kept.
    std::size_t open_anchor(bool container) {
        const std::size_t id = anchors.size();
        anchors.push_back({kept.size(), kOpen});
        if (container) open.push_back({id, kept_depth});
        return id;
    }

    void keep(const Raw& r) {
        Kept& k = kept.emplace_back(Kept{r.ev.type, r.ev.form, r.alias, r.ev.mark, r.target, {}});
        if (r.ev.type == YamlEventType::Scalar && !r.alias) k.value.assign(r.ev.value);
        if (r.ev.type == YamlEventType::ListStart || r.ev.type == YamlEventType::MapStart) ++kept_depth;
        if (r.ev.type == YamlEventType::ListEnd || r.ev.type == YamlEventType::MapEnd) {
            --kept_depth;
            while (!open.empty() && open.back().depth == kept_depth) {
                anchors[open.back().anchor].end = kept.size();
                open.pop_back();
            }
        }
    }

    // A scalar whose core tag names a kind its text does not have is malformed
    // wherever it stands, read or stepped over, as text that does not parse is.
    bool well_tagged(const YamlEvent& ev) {
        switch (ev.form) {
            case ScalarForm::Bool:
            case ScalarForm::Int:
            case ScalarForm::Float:
                if (resolve(ev).kind != PlainKind::Text) return true;
                break;
            case ScalarForm::Merge:
                if (ev.value == "<<") return true;
                break;
            default: return true;
        }
        YamlEvent as_written = ev;
        as_written.form = ScalarForm::Plain;
        return fail(ev.mark, data_errors::invalid_type(describe(as_written), tag_wants(ev.form)));
    }

    // The next event of the node stream from the parser, kept when it belongs to
    // an anchored node; an alias comes with its target, unexpanded.
    bool pull(Raw& r) {
        if (!parse()) return false;
        const yaml_char_t* anchor = nullptr;
        r.alias = false;
        r.ev.form = ScalarForm::Plain;
        r.ev.value = {};
        r.ev.mark = mark_of(event.start_mark);
        switch (event.type) {
            case YAML_SCALAR_EVENT:
                r.ev.type = YamlEventType::Scalar;
                r.ev.form = scalar_form(event);
                r.ev.value = std::string_view(reinterpret_cast<const char*>(event.data.scalar.value),
                                              event.data.scalar.length);
                anchor = event.data.scalar.anchor;
                if (!well_tagged(r.ev)) return false;
                break;
            case YAML_SEQUENCE_START_EVENT:
                r.ev.type = YamlEventType::ListStart;
                anchor = event.data.sequence_start.anchor;
                break;
            case YAML_MAPPING_START_EVENT:
                r.ev.type = YamlEventType::MapStart;
                anchor = event.data.mapping_start.anchor;
                break;
            case YAML_SEQUENCE_END_EVENT: r.ev.type = YamlEventType::ListEnd; break;
            case YAML_MAPPING_END_EVENT: r.ev.type = YamlEventType::MapEnd; break;
            case YAML_ALIAS_EVENT: {
                const std::string name(reinterpret_cast<const char*>(event.data.alias.anchor));
                const auto found = anchor_ids.find(name);
                if (found == anchor_ids.end()) return fail(r.ev.mark, "unknown anchor");
                const Anchor& a = anchors[found->second];
                // An alias inside the node it names would expand without end.
                if (a.end == kOpen) return fail(r.ev.mark, "recursion limit exceeded");
                r.alias = true;
                r.ev.type = YamlEventType::Scalar;
                r.target = {a.begin, a.end, r.ev.mark};
                if (!open.empty()) keep(r);
                return true;
            }
            default:
                // The parser closes every node before its document ends.
                return fail(r.ev.mark, "EOF while parsing a value");
        }
        const bool container = r.ev.type == YamlEventType::ListStart || r.ev.type == YamlEventType::MapStart;
        if (container && ++raw_depth > kMaxDepth) return fail(r.ev.mark, "recursion limit exceeded");
        if (r.ev.type == YamlEventType::ListEnd || r.ev.type == YamlEventType::MapEnd) --raw_depth;

        std::size_t scalar_anchor = kOpen;
        if (anchor != nullptr) {
            const std::size_t id = open_anchor(container);
            anchor_ids[reinterpret_cast<const char*>(anchor)] = id;
            if (!container) scalar_anchor = id;
        }
        std::size_t scalar_keep = kOpen;
        if (keep_next) {
            keep_next = false;
            const std::size_t id = open_anchor(container);
            if (!container) scalar_keep = id;
        }
        if (!open.empty() || scalar_anchor != kOpen || scalar_keep != kOpen) keep(r);
        if (scalar_anchor != kOpen) anchors[scalar_anchor].end = kept.size();
        if (scalar_keep != kOpen) anchors[scalar_keep].end = kept.size();
        return true;
    }

    // The next event handed out or stepped over: from the innermost replay, else
    // from the parser.  Aliases are expanded only when `expand` is set.
    bool next_raw(Raw& r, bool expand) {
        for (;;) {
            if (!replays.empty()) {
                Replay& top = replays.back();
                const Kept& k = kept[top.pos++];
                if (top.pos == top.end) replays.pop_back();
                if (!count_replay(1, k.value.size())) return false;
                r.alias = k.alias;
                r.target = k.target;
                r.ev.type = k.type;
                r.ev.form = k.form;
                r.ev.mark = k.mark;
                r.ev.value = k.value;
            } else if (empty_pending) {
                empty_pending = false;
                r = Raw{};
                r.ev.mark = empty_mark;
                return true;
            } else {
                if (!pull(r)) return false;
                if (r.alias) alias_mark = r.ev.mark;
            }
            if (r.alias && expand) {
                replays.push_back({r.target.begin, r.target.end});
                continue;
            }
            if (r.alias) return true;
            if (r.ev.type == YamlEventType::ListStart || r.ev.type == YamlEventType::MapStart) {
                if (++depth > kMaxDepth) return fail(r.ev.mark, "recursion limit exceeded");
            } else if (r.ev.type == YamlEventType::ListEnd || r.ev.type == YamlEventType::MapEnd) {
                --depth;
            }
            return true;
        }
    }
};

YamlReader::YamlReader(std::string_view text) : impl_(std::make_unique<Impl>(text)) {}
YamlReader::~YamlReader() = default;

bool YamlReader::start() {
    Impl& s = *impl_;
    if (!s.parse()) return false;  // the stream start
    if (!s.parse()) return false;
    if (s.event.type == YAML_STREAM_END_EVENT) {
        s.no_document = true;
        s.empty_pending = true;
        s.empty_mark = mark_of(s.event.start_mark);
    }
    return true;
}

bool YamlReader::next(YamlEvent& ev) {
    Raw r;
    if (!impl_->next_raw(r, true)) return false;
    ev = r.ev;
    return true;
}

bool YamlReader::skip(const YamlEvent& first) {
    if (first.type != YamlEventType::ListStart && first.type != YamlEventType::MapStart) return true;
    std::size_t open = 1;
    Raw r;
    while (open != 0) {
        if (!impl_->next_raw(r, false)) return false;
        if (r.alias) continue;
        if (r.ev.type == YamlEventType::ListStart || r.ev.type == YamlEventType::MapStart) ++open;
        if (r.ev.type == YamlEventType::ListEnd || r.ev.type == YamlEventType::MapEnd) --open;
    }
    return true;
}

bool YamlReader::keep(YamlNode& node) {
    Impl& s = *impl_;
    if (!s.replays.empty()) {
        // The node is among the kept events already.
        Replay& top = s.replays.back();
        const std::size_t begin = top.pos;
        const Kept& first = s.kept[begin];
        std::size_t end = begin + 1;
        if (first.alias) {
            node = first.target;
            node.mark = first.mark;
        } else {
            if (first.type == YamlEventType::ListStart || first.type == YamlEventType::MapStart) {
                for (std::size_t open = 1; open != 0; ++end) {
                    const Kept& k = s.kept[end];
                    if (k.alias) continue;
                    if (k.type == YamlEventType::ListStart || k.type == YamlEventType::MapStart) ++open;
                    if (k.type == YamlEventType::ListEnd || k.type == YamlEventType::MapEnd) --open;
                }
            }
            node = {begin, end, first.mark};
        }
        top.pos = end;
        if (top.pos == top.end) s.replays.pop_back();
        return s.count_replay(end - begin, 0);
    }
    s.keep_next = true;
    Raw r;
    if (!s.pull(r)) return false;
    if (r.alias) {
        s.keep_next = false;
        node = r.target;
        return true;
    }
    // pull() opened a nameless anchor at this node; read on until it closes.
    const std::size_t id = s.anchors.size() - 1;
    const YamlMark at = r.ev.mark;
    while (s.anchors[id].end == kOpen)
        if (!s.pull(r)) return false;
    node = {s.anchors[id].begin, s.anchors[id].end, at};
    return true;
}

void YamlReader::replay(const YamlNode& node) {
    // Limits are reported where the text names what expands too far.
    if (impl_->replays.empty() && impl_->merge_depth == 0) impl_->alias_mark = node.mark;
    impl_->replays.push_back({node.begin, node.end});
}

bool YamlReader::enter(const YamlMark& at) {
    if (++impl_->merge_depth > kMaxDepth) return impl_->fail(at, "recursion limit exceeded");
    return true;
}

void YamlReader::leave() noexcept { --impl_->merge_depth; }

bool YamlReader::finish() {
    Impl& s = *impl_;
    if (s.no_document) return true;
    return s.read_rest();
}

void YamlReader::check_rest() {
    if (impl_->has_event) impl_->read_rest();
}

bool YamlReader::fail(const YamlMark& at, std::string_view message) { return impl_->fail(at, message); }

bool YamlReader::unexpected(const YamlEvent& ev, std::string_view wanted) {
    return fail(ev.mark, data_errors::invalid_type(describe(ev), wanted));
}

std::string YamlReader::take_message() && { return std::move(impl_->message); }

namespace {

// "integer `-123...`" for decimal digits beyond 64 bits, without a plus sign.
std::string wide_integer(std::string_view s) {
    if (s[0] == '+') s.remove_prefix(1);
    return "integer `" + std::string(s) + "`";
}

}  // namespace

std::string describe(const YamlEvent& ev) {
    switch (ev.type) {
        case YamlEventType::MapStart: return std::string(data_errors::found_map);
        case YamlEventType::ListStart: return std::string(data_errors::found_list);
        default: break;
    }
    const PlainValue v = resolve(ev);
    switch (v.kind) {
        case PlainKind::Null: return std::string(data_errors::found_null);
        case PlainKind::Bool: return data_errors::found_bool(v.boolean);
        case PlainKind::Int:
            if (v.wide) return wide_integer(ev.value);
            return data_errors::found_integer(v.magnitude, v.negative);
        case PlainKind::Float: return data_errors::found_float(v.real);
        case PlainKind::Text: break;
    }
    return data_errors::found_text(ev.value);
}

// ---- values ----

bool read_value(YamlReader& rd, const YamlEvent& ev, records::Text& out) {
    if (!ev.is_scalar()) return rd.unexpected(ev, data_errors::want_text);
    out.assign(ev.value);
    return true;
}

bool read_value(YamlReader& rd, const YamlEvent& ev, std::optional<records::Text>& out) {
    if (!ev.is_scalar()) return rd.unexpected(ev, data_errors::want_text);
    if (resolve(ev).kind == PlainKind::Null) {
        out.reset();
    } else {
        out.emplace(ev.value);
    }
    return true;
}

bool read_value(YamlReader& rd, const YamlEvent& ev, std::uint16_t& out) {
    if (!ev.is_scalar()) return rd.unexpected(ev, data_errors::want_u16);
    const PlainValue v = resolve(ev);
    if (v.kind != PlainKind::Int) return rd.unexpected(ev, data_errors::want_u16);
    if ((v.negative && v.magnitude != 0) || v.magnitude > 0xFFFF)
        return rd.fail(ev.mark, data_errors::invalid_value(describe(ev), data_errors::want_u16));
    out = static_cast<std::uint16_t>(v.magnitude);
    return true;
}

bool read_value(YamlReader& rd, const YamlEvent& ev, bool& out) {
    if (!ev.is_scalar()) return rd.unexpected(ev, data_errors::want_bool);
    const PlainValue v = resolve(ev);
    if (v.kind != PlainKind::Bool) return rd.unexpected(ev, data_errors::want_bool);
    out = v.boolean;
    return true;
}

bool read_value(YamlReader& rd, const YamlEvent& pair, records::Policy& entry) {
    if (pair.is_empty_plain()) return rd.fail(pair.mark, data_errors::invalid_length(0, data_errors::want_pair));
    if (pair.type != YamlEventType::ListStart) return rd.unexpected(pair, data_errors::want_pair);
    std::size_t length = 0;
    for (;; ++length) {
        YamlEvent item;
        if (!rd.next(item)) return false;
        if (item.type == YamlEventType::ListEnd) break;
        if (length == 0 && !read_value(rd, item, entry.first)) return false;
        if (length == 1 && !read_value(rd, item, entry.second)) return false;
        if (length >= 2 && !rd.skip(item)) return false;
    }
    if (length != 2) return rd.fail(pair.mark, data_errors::invalid_length(length, data_errors::want_pair));
    return true;
}

}  // namespace lbconf::formats::detail
