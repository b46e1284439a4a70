// Conversions between Python values and the field kinds of the records, with the
// refusal texts callers see ("'int' object cannot be converted to 'str'").
#pragma once

#include "python/pyref.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lbconf::python {

// Target names used in conversion messages for values that are not records.
inline constexpr std::string_view kTextTarget = "str";
inline constexpr std::string_view kBoolTarget = "bool";
inline constexpr std::string_view kSequenceTarget = "Sequence";

// The type's name without its module part, as messages show it.
std::string type_name(PyObject* value);

[[noreturn]] void cannot_convert(PyObject* value, std::string_view target);

// A view of a str's UTF-8 text, valid while the object lives.  Lone surrogates
// raise the interpreter's UnicodeEncodeError.
std::string_view text_view(PyObject* value);
// None gives nothing; otherwise as text_view.
std::optional<std::string_view> optional_text_view(PyObject* value);

std::uint16_t u16_from(PyObject* value);
bool bool_from(PyObject* value);

Ref str_from(std::string_view text);
Ref int_from(long value);
Ref bool_to_py(bool value);
Ref none();

template <class T>
Ref optional_to_py(const std::optional<T>& value) {
    if (!value) return none();
    if constexpr (std::is_integral_v<T>)
        return int_from(*value);
    else
        return str_from(*value);
}

}  // namespace lbconf::python
