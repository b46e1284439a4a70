#include "python/convert.hpp"

#include "python/frame.hpp"

#include <cstdint>
#include <cstring>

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

namespace {

// Short values recur in every record of a configuration ("default", "up", "tcp",
// "enabled", "Common"): reading them field after field would decode and later free
// the same few strings hundreds of thousands of times.  The str of each short text
// read recently is kept in a small table, indexed by a hash of the bytes, and read
// again from there; a text of another value in the same slot takes the slot over.
// The table holds one reference per slot; it belongs to the module, which is made
// once per process, and only the thread holding the GIL touches it.
struct RecentStr {
    std::uint64_t lo = 0;  // the bytes, zero-padded to 16, the length in the last one
    std::uint64_t hi = 0;
    PyObject* str = nullptr;
};
constexpr std::size_t kRecentBits = 10;
RecentStr recent[std::size_t{1} << kRecentBits];

Ref decode(std::string_view text) {
    return check(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict"));
}

}  // namespace

Ref str_from(std::string_view text) {
    if (text.size() >= 16) return decode(text);
    unsigned char key[16] = {};
    if (!text.empty()) std::memcpy(key, text.data(), text.size());
    key[15] = static_cast<unsigned char>(text.size());
    std::uint64_t lo = 0, hi = 0;
    std::memcpy(&lo, key, 8);
    std::memcpy(&hi, key + 8, 8);
    const std::uint64_t h = (lo * 0x9E3779B97F4A7C15ULL) ^ (hi * 0xC2B2AE3D27D4EB4FULL);
    RecentStr& slot = recent[(h ^ (h >> 29)) >> (64 - kRecentBits)];
    if (slot.str != nullptr && slot.lo == lo && slot.hi == hi) return Ref::borrow(slot.str);
    Ref made = decode(text);
    PyObject* old = slot.str;
    slot = {lo, hi, Ref::borrow(made.get()).release()};
    Py_XDECREF(old);
    return made;
}

Ref int_from(long value) { return check(PyLong_FromLong(value)); }

Ref bool_to_py(bool value) { return Ref::borrow(value ? Py_True : Py_False); }

Ref none() { return Ref::borrow(Py_None); }

}  // namespace lbconf::python
