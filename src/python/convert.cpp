#include "python/convert.hpp"

#include "python/frame.hpp"

namespace lbconf::python {

std::string type_name(PyObject* value) {
    std::string_view name = Py_TYPE(value)->tp_name;
    if (auto dot = name.rfind('.'); dot != std::string_view::npos) name.remove_prefix(dot + 1);
    return std::string(name);
}

void cannot_convert(PyObject* value, std::string_view target) {
    std::string message = "'";
    message += type_name(value);
    message += "' object cannot be converted to '";
    message += target;
    message += '\'';
    raise(PyExc_TypeError, std::move(message));
}

std::string_view text_view(PyObject* value) {
    if (!PyUnicode_Check(value)) cannot_convert(value, kTextTarget);
    Py_ssize_t len = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(value, &len);
    if (utf8 == nullptr) raise_already_set();
    return {utf8, static_cast<std::size_t>(len)};
}

std::optional<std::string_view> optional_text_view(PyObject* value) {
    if (value == nullptr || value == Py_None) return std::nullopt;
    return text_view(value);
}

std::uint16_t u16_from(PyObject* value) {
    Ref index = check(PyNumber_Index(value));
    int overflow = 0;
    long v = PyLong_AsLongAndOverflow(index.get(), &overflow);
    if (v == -1 && PyErr_Occurred()) raise_already_set();
    if (overflow != 0 || v < 0 || v > 65535)
        raise(PyExc_OverflowError, "out of range integral type conversion attempted");
    return static_cast<std::uint16_t>(v);
}

bool bool_from(PyObject* value) {
    if (value == Py_True) return true;
    if (value == Py_False) return false;
    cannot_convert(value, kBoolTarget);
}

Ref str_from(std::string_view text) {
    return check(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict"));
}

Ref int_from(long value) { return check(PyLong_FromLong(value)); }

Ref bool_to_py(bool value) { return Ref::borrow(value ? Py_True : Py_False); }

Ref none() { return Ref::borrow(Py_None); }

}  // namespace lbconf::python
