#include "grammar/lexical.hpp"

#include "text/unicode.hpp"

namespace lbconf::grammar::detail {

std::string_view trim_value(std::string_view s) noexcept {
    // ASCII bytes other than space and the controls 0x09-0x0D are never White_Space.
    auto plain = [](char c) { return c > ' ' && static_cast<unsigned char>(c) < 0x80; };
    if (!s.empty() && plain(s.front()) && plain(s.back())) return s;
    return text::trim(s);
}

}  // namespace lbconf::grammar::detail
