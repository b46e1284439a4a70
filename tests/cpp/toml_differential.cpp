// Test driver for tests/test_toml_differential.py: reads each input with the fast
// TOML parser and with the full one, separately, and prints what each gives, so
// the test can hold the fast reader to the full reader's results.
//
// Input on stdin, any number of cases: a line "TYPE LENGTH" (TYPE a record's
// description name: Partition, Pool, LTM, ...) and then LENGTH bytes of TOML text.
// Output: one JSON object per case on one line, flushed at once:
//   "fast":        "record" (the fast parser read the text and the record reader
//                  took the document), "data" (it read the text, the record reader
//                  refused the document) or "declined" (it left the text alone);
//   "fast_doc":    the fast parser's document, when it read the text;
//   "fast_record": the record read from that document, when there is one;
//   "full_doc":    the full parser's document, when it read the text;
//   "full":        {"record": ...} or {"error": message}, from the full parser and
//                  the record reader alone;
//   "public":      the same from formats::from_toml, the path the module takes.
// A document is ["table", [[key, node], ...]], ["array", [node, ...]], ["string", s],
// ["integer", n], ["float", "%.17g"], ["boolean", b] or ["datetime"]; a record is an
// object of every field (omitted or not) under its key, in declared order.
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/toml.hpp"
#include "records/ltm.hpp"

namespace {

using namespace lbconf;
using formats::detail::TomlDoc;
using formats::detail::TomlIndex;
using formats::detail::TomlType;

void put_string(std::string& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += ch;
        }
    }
    out += '"';
}

void put_node(std::string& out, const TomlDoc& doc, TomlIndex i) {
    const auto& n = doc[i];
    const auto children = [&](bool keyed) {
        out += '[';
        for (TomlIndex e = n.first; e != 0; e = doc[e].next) {
            if (e != n.first) out += ',';
            if (keyed) {
                out += '[';
                put_string(out, doc[e].key);
                out += ',';
            }
            put_node(out, doc, e);
            if (keyed) out += ']';
        }
        out += ']';
    };
    switch (n.type) {
        case TomlType::Table:
            out += "[\"table\",";
            children(true);
            break;
        case TomlType::Array:
            out += "[\"array\",";
            children(false);
            break;
        case TomlType::String:
            out += "[\"string\",";
            put_string(out, n.text);
            break;
        case TomlType::Integer:
            out += "[\"integer\"," + std::to_string(n.integer);
            break;
        case TomlType::Float: {
            char buf[40];
            std::snprintf(buf, sizeof buf, "%.17g", n.floating);
            out += "[\"float\",";
            put_string(out, buf);
            break;
        }
        case TomlType::Boolean:
            out += n.boolean ? "[\"boolean\",true" : "[\"boolean\",false";
            break;
        case TomlType::DateTime:
            out += "[\"datetime\"";
            break;
    }
    out += ']';
}

template <records::Described R>
void put_value(std::string& out, const R& r);

void put_value(std::string& out, const records::Text& v) { put_string(out, v); }
void put_value(std::string& out, const records::LtmPath& v) { put_string(out, v.val); }
void put_value(std::string& out, std::uint16_t v) { out += std::to_string(v); }
void put_value(std::string& out, bool v) { out += v ? "true" : "false"; }

void put_value(std::string& out, const std::optional<records::Text>& v) {
    if (v) {
        put_string(out, *v);
    } else {
        out += "null";
    }
}

template <class T>
void put_value(std::string& out, const records::List<T>& list);

void put_value(std::string& out, const records::Policy& p) {
    out += '[';
    put_value(out, p.first);
    out += ',';
    put_value(out, p.second);
    out += ']';
}

template <class T>
void put_value(std::string& out, const records::List<T>& list) {
    out += '[';
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i != 0) out += ',';
        put_value(out, list[i]);
    }
    out += ']';
}

template <records::Described R>
void put_value(std::string& out, const R& r) {
    out += '{';
    bool first = true;
    records::for_each_field<R>([&](const auto& f) {
        if (!first) out += ',';
        first = false;
        put_string(out, f.key);
        out += ':';
        put_value(out, f.get(r));
    });
    out += '}';
}

template <records::Described R>
void put_result(std::string& out, records::Result<R>& result) {
    if (result.ok()) {
        out += "{\"record\":";
        put_value(out, result.value());
    } else {
        out += "{\"error\":";
        put_string(out, result.error());
    }
    out += '}';
}

template <records::Described R>
std::string run_case(std::string_view text) {
    std::string out = "{\"fast\":";
    {
        TomlDoc doc;
        if (!formats::detail::parse_fast(text, doc)) {
            out += "\"declined\"";
        } else {
            formats::detail::TomlReader reader(doc);
            R record{};
            const bool read = formats::detail::read_record(reader, 0, record);
            out += read ? "\"record\"" : "\"data\"";
            out += ",\"fast_doc\":";
            put_node(out, doc, 0);
            if (read) {
                out += ",\"fast_record\":";
                put_value(out, record);
            }
        }
    }
    {
        TomlDoc doc;
        std::string message;
        if (!formats::detail::parse_full(text, doc, message)) {
            out += ",\"full\":{\"error\":";
            put_string(out, message);
            out += '}';
        } else {
            out += ",\"full_doc\":";
            put_node(out, doc, 0);
            formats::detail::TomlReader reader(doc);
            R record{};
            if (formats::detail::read_record(reader, 0, record)) {
                out += ",\"full\":{\"record\":";
                put_value(out, record);
            } else {
                out += ",\"full\":{\"error\":";
                put_string(out, std::move(reader).take_message());
            }
            out += '}';
        }
    }
    out += ",\"public\":";
    records::Result<R> result = formats::from_toml<R>(text);
    put_result(out, result);
    out += "}\n";
    return out;
}

using Runner = std::string (*)(std::string_view);

template <records::Described R>
std::pair<std::string_view, Runner> entry() {
    return {records::Description<R>::name, &run_case<R>};
}

}  // namespace

int main() {
    const std::pair<std::string_view, Runner> runners[] = {
        entry<records::Partition>(),  entry<records::SnatPool>(), entry<records::Pool>(),
        entry<records::PoolMember>(), entry<records::MemberFqdn>(), entry<records::Virtual>(),
        entry<records::Profile>(),    entry<records::Snat>(),     entry<records::LTM>(),
    };
    std::ios::sync_with_stdio(false);
    std::string header;
    while (std::getline(std::cin, header)) {
        const std::size_t space = header.find(' ');
        if (space == std::string::npos) {
            std::cerr << "bad case header: " << header << '\n';
            return 2;
        }
        const std::string_view type = std::string_view(header).substr(0, space);
        const std::size_t length = std::stoul(header.substr(space + 1));
        std::string text(length, '\0');
        if (!std::cin.read(text.data(), static_cast<std::streamsize>(length))) {
            std::cerr << "input ends inside a case\n";
            return 2;
        }
        Runner run = nullptr;
        for (const auto& [name, r] : runners) {
            if (name == type) run = r;
        }
        if (run == nullptr) {
            std::cerr << "unknown record type: " << type << '\n';
            return 2;
        }
        const std::string line = run(text);
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    }
    return 0;
}
