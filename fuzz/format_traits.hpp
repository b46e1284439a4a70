// The three formats as the harnesses use them: a name for messages, and each
// format's writer and reader of any record type.
#pragma once

#include <string>
#include <string_view>

#include "formats/json.hpp"
#include "formats/toml.hpp"
#include "formats/yaml.hpp"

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

}  // namespace fuzz
