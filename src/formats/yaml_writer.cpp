#include "formats/yaml_writer.hpp"

#include <yaml.h>

#include <new>
#include <stdexcept>

#include "formats/record_fields.hpp"
#include "formats/yaml_scalars.hpp"
#include "text/unicode.hpp"

namespace lbconf::formats::detail {
namespace {

yaml_char_t* bytes(const char* s) { return reinterpret_cast<yaml_char_t*>(const_cast<char*>(s)); }

// U+E000, which the emitter writes as is, stands in for each character it would
// escape although it is printable: those above U+FFFF, which its printable test
// leaves out.  So that every U+E000 in the output is a stand-in, one that is in
// the text stands in for itself.
constexpr std::string_view kStandIn = "\xEE\x80\x80";

bool needs_stand_in(char32_t cp) { return cp >= 0x10000 || cp == 0xE000; }

struct TextCheck {
    bool well_formed = true;
    bool stand_ins = false;  // holds characters that need stand-ins
};

// Whether the text is well-formed UTF-8, and whether it needs stand-ins.  The
// emitter takes UTF-8 only, and it lets encoded surrogates through as escapes
// that no reader takes back.
TextCheck check_text(std::string_view s) {
    TextCheck check;
    for (std::size_t i = 0; i < s.size();) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        const text::CodePoint cp = text::decode_at(s, i);
        if (cp.size == 1) {  // a malformed sequence decodes over one byte
            check.well_formed = false;
            return check;
        }
        check.stand_ins = check.stand_ins || needs_stand_in(cp.value);
        i += cp.size;
    }
    return check;
}

// The text with every malformed UTF-8 sequence replaced by U+FFFD.
std::string well_formed(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 8);
    for (std::size_t i = 0; i < s.size();) {
        const text::CodePoint cp = text::decode_at(s, i);
        text::append_utf8(out, cp.value);
        i += cp.size;
    }
    return out;
}

// Whether the text holds U+2028 or U+2029 (E2 80 A8, E2 80 A9).
bool has_unicode_break(std::string_view s) {
    for (std::size_t i = s.find('\xE2'); i != std::string_view::npos; i = s.find('\xE2', i + 1))
        if (i + 2 < s.size() && s[i + 1] == '\x80' && (s[i + 2] == '\xA8' || s[i + 2] == '\xA9')) return true;
    return false;
}

}  // namespace

// The emitter's own state, released however the writer ends (a failing event in
// the constructor of Impl included).
struct Emitter {
    yaml_emitter_t e;
    Emitter() {
        if (!yaml_emitter_initialize(&e)) throw std::bad_alloc();  // its only failure
    }
    ~Emitter() { yaml_emitter_delete(&e); }
    Emitter(const Emitter&) = delete;
    Emitter& operator=(const Emitter&) = delete;
};

struct YamlOut::Impl {
    Emitter out;
    yaml_emitter_t& emitter = out.e;
    yaml_event_t event;
    std::string text;
    bool text_full = false;  // appending to `text` ran out of memory

    Impl() {
        text.reserve(1024);
        yaml_emitter_set_output(&emitter, append_output, this);
        yaml_emitter_set_unicode(&emitter, 1);
        yaml_emitter_set_width(&emitter, -1);  // never fold lines
        yaml_emitter_set_indent(&emitter, 2);
        yaml_emitter_set_break(&emitter, YAML_LN_BREAK);
        yaml_stream_start_event_initialize(&event, YAML_UTF8_ENCODING);
        emit();
        yaml_document_start_event_initialize(&event, nullptr, nullptr, nullptr, 1);
        emit();
    }

    // The emitter's output handler.  An exception must not cross the emitter's C
    // frames, so running out of memory is reported as a failed write and turned
    // back into std::bad_alloc by emit().
    static int append_output(void* data, unsigned char* buffer, std::size_t size) noexcept {
        auto* self = static_cast<Impl*>(data);
        try {
            self->text.append(reinterpret_cast<const char*>(buffer), size);
            return 1;
        } catch (...) {
            self->text_full = true;
            return 0;
        }
    }

    // Besides running out of memory, the emitter rejects only events out of order,
    // which these writers never make.
    void emit() {
        if (yaml_emitter_emit(&emitter, &event)) return;
        if (emitter.error == YAML_MEMORY_ERROR || text_full) throw std::bad_alloc();
        throw std::logic_error(std::string("YAML emitter: ") +
                               (emitter.problem ? emitter.problem : "unknown error"));
    }

    // The characters that stand-ins replace, in the order of the output.
    std::string stood_in;

    // The text with stand-ins, the characters they replace appended to `stood_in`.
    std::string with_stand_ins(std::string_view s) {
        std::string replaced;
        replaced.reserve(s.size() + 8);
        for (std::size_t i = 0; i < s.size();) {
            const text::CodePoint cp = text::decode_at(s, i);
            const std::string_view c = s.substr(i, cp.size);
            if (needs_stand_in(cp.value)) {
                replaced += kStandIn;
                stood_in += c;
            } else {
                replaced += c;
            }
            i += cp.size;
        }
        return replaced;
    }

    // Puts back the characters of the stand-ins in `written`.
    void restore(std::string& written) const {
        std::string restored;
        restored.reserve(written.size() + stood_in.size());
        std::size_t from = 0, next = 0;
        for (std::size_t at = written.find(kStandIn); at != std::string::npos; at = written.find(kStandIn, from)) {
            if (next == stood_in.size()) throw std::logic_error("YAML emitter: a stand-in without its character");
            const std::size_t size = text::decode_at(stood_in, next).size;
            restored.append(written, from, at - from);
            restored.append(stood_in, next, size);
            next += size;
            from = at + kStandIn.size();
        }
        if (next != stood_in.size()) throw std::logic_error("YAML emitter: a character without its stand-in");
        restored.append(written, from);
        written = std::move(restored);
    }

    void scalar(std::string_view s, yaml_scalar_style_t style) {
        std::string repaired;
        TextCheck check = check_text(s);
        if (!check.well_formed) {
            repaired = well_formed(s);
            s = repaired;
            check = check_text(s);
        }
        std::string standing_in;
        if (check.stand_ins) {
            standing_in = with_stand_ins(s);
            s = standing_in;
        }
        if (!yaml_scalar_event_initialize(&event, nullptr, nullptr, bytes(s.data()), static_cast<int>(s.size()), 1,
                                          1, style))
            throw std::bad_alloc();
        emit();
    }
};

YamlOut::YamlOut() : impl_(std::make_unique<Impl>()) {}
YamlOut::~YamlOut() = default;

void YamlOut::begin_map() {
    yaml_mapping_start_event_initialize(&impl_->event, nullptr, nullptr, 1, YAML_BLOCK_MAPPING_STYLE);
    impl_->emit();
}

void YamlOut::end_map() {
    yaml_mapping_end_event_initialize(&impl_->event);
    impl_->emit();
}

void YamlOut::begin_list() {
    yaml_sequence_start_event_initialize(&impl_->event, nullptr, nullptr, 1, YAML_BLOCK_SEQUENCE_STYLE);
    impl_->emit();
}

void YamlOut::end_list() {
    yaml_sequence_end_event_initialize(&impl_->event);
    impl_->emit();
}

void YamlOut::empty_list() {
    yaml_sequence_start_event_initialize(&impl_->event, nullptr, nullptr, 1, YAML_FLOW_SEQUENCE_STYLE);
    impl_->emit();
    end_list();
}

void YamlOut::key(std::string_view k) { impl_->scalar(k, YAML_PLAIN_SCALAR_STYLE); }

void YamlOut::text(std::string_view s) {
    // The emitter writes plain only where the characters allow it and otherwise
    // falls back to quotes by itself; what a plain scalar would mean is ours to
    // check.  A literal block it cannot write (trailing spaces, characters that need
    // escapes) becomes double-quoted.
    yaml_scalar_style_t style = YAML_PLAIN_SCALAR_STYLE;
    if (has_unicode_break(s)) {
        // U+2028 and U+2029 break lines for YAML but hardly for anything else that
        // shows the text: written as the escapes \L and \P.
        style = YAML_DOUBLE_QUOTED_SCALAR_STYLE;
    } else if (s.find('\n') != std::string_view::npos) {
        style = YAML_LITERAL_SCALAR_STYLE;
    } else if (!plain_reads_as_text(s)) {
        style = YAML_SINGLE_QUOTED_SCALAR_STYLE;
    }
    impl_->scalar(s, style);
}

void YamlOut::number(std::uint16_t v) {
    char digits[5];
    impl_->scalar(u16_digits(v, digits), YAML_PLAIN_SCALAR_STYLE);
}

void YamlOut::boolean(bool b) { impl_->scalar(b ? "true" : "false", YAML_PLAIN_SCALAR_STYLE); }

void YamlOut::null() { impl_->scalar("null", YAML_PLAIN_SCALAR_STYLE); }

std::string YamlOut::take() && {
    yaml_document_end_event_initialize(&impl_->event, 1);
    impl_->emit();
    yaml_stream_end_event_initialize(&impl_->event);
    impl_->emit();
    std::string out = std::move(impl_->text);
    if (!impl_->stood_in.empty()) impl_->restore(out);
    // After a literal block that keeps trailing line breaks the emitter ends the
    // document with "...", which the text does not need: those breaks run to the
    // end of the text either way.
    constexpr std::string_view marker = "\n...\n";
    if (out.size() >= marker.size() && out.compare(out.size() - marker.size(), marker.size(), marker) == 0)
        out.resize(out.size() - marker.size() + 1);
    return out;
}

}  // namespace lbconf::formats::detail
