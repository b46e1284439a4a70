// The writer/reader round trips every record must survive: what any reader (or the
// configuration grammar) produced is written by each format's writer, read back by
// that format's reader, and gives the same text again and the same JSON text.
#pragma once

#include <string>

#include "formats/json.hpp"
#include "formats/toml.hpp"
#include "formats/yaml.hpp"
#include "harness.hpp"

namespace fuzz {

struct Json {
    static constexpr const char* name = "JSON";
    template <class R>
    static std::string write(const R& r) { return lbconf::formats::to_json(r); }
    template <class R>
    static lbconf::records::Result<R> read(std::string_view text) { return lbconf::formats::from_json<R>(text); }
};

struct Yaml {
    static constexpr const char* name = "YAML";
    template <class R>
    static std::string write(const R& r) { return lbconf::formats::to_yaml(r); }
    template <class R>
    static lbconf::records::Result<R> read(std::string_view text) { return lbconf::formats::from_yaml<R>(text); }
};

struct Toml {
    static constexpr const char* name = "TOML";
    template <class R>
    static std::string write(const R& r) { return lbconf::formats::to_toml(r); }
    template <class R>
    static lbconf::records::Result<R> read(std::string_view text) { return lbconf::formats::from_toml<R>(text); }
};

// `record` written in format F and read back: the reader accepts the writer's text,
// writing again gives the same text, and the record read back has the JSON text of
// the original (`json`), so no value is lost or changed on the way.
template <class F, class R>
void check_round_trip(const R& record, const std::string& json) {
    const std::string out = F::write(record);
    auto back = F::template read<R>(out);
    FUZZ_CHECK(back.ok(), std::string(F::name) + " writer's text refused by its reader: " + back.error() +
                              "\ntext: " + shown(out) + "\nrecord (JSON): " + shown(json));
    const std::string again = F::write(back.value());
    FUZZ_CHECK(again == out, std::string(F::name) + " text changed on a round trip\nfirst:  " + shown(out) +
                                 "\nsecond: " + shown(again));
    const std::string json_back = Json::write(back.value());
    FUZZ_CHECK(json_back == json, std::string(F::name) + " round trip changed the record\nbefore: " + shown(json) +
                                      "\nafter:  " + shown(json_back) + "\n" + std::string(F::name) +
                                      ": " + shown(out));
}

template <class R>
void check_round_trips(const R& record) {
    const std::string json = Json::write(record);
    check_round_trip<Json>(record, json);
    check_round_trip<Yaml>(record, json);
    check_round_trip<Toml>(record, json);
}

}  // namespace fuzz
