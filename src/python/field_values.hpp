// Python forms of field values, one overload pair per field kind: reading gives a
// new Python value holding a copy, writing converts (and copies) the given value or
// refuses it without touching the record.
#pragma once

#include "python/class_protocol.hpp"
#include "python/classes/classes.hpp"

namespace lbconf::python {

template <class M>
struct PythonForm;  // to_python and from_python for a field value of type M

template <class M>
Ref to_python(const M& value) { return PythonForm<M>::to_python(value); }

template <class M>
M from_python(PyObject* obj) { return PythonForm<M>::from_python(obj); }

// An iterator over a sequence given for a list field, with a size hint (0 when
// unknown).  A str is refused even though it is a sequence: it is almost always a
// forgotten list.
Ref sequence_iterator(PyObject* seq, Py_ssize_t& size_hint);
// The next item, or an empty reference at the end; iteration errors propagate.
Ref next_item(const Ref& iter);

template <class T>
records::List<T> list_from_python(PyObject* seq) {
    Py_ssize_t hint = 0;
    Ref iter = sequence_iterator(seq, hint);
    records::List<T> out;
    out.reserve(static_cast<std::size_t>(hint));
    while (Ref item = next_item(iter)) out.push_back(from_python<T>(item.get()));
    return out;
}

// A list of the items' Python forms, `convert(item)` each (their copies by default).
template <class T, class Convert>
Ref list_to_python(const records::List<T>& items, Convert convert) {
    Ref list = check(PyList_New(static_cast<Py_ssize_t>(items.size())));
    for (std::size_t i = 0; i < items.size(); ++i)
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), convert(items[i]).release());
    return list;
}

template <class T>
Ref list_to_python(const records::List<T>& items) {
    return list_to_python(items, [](const T& item) { return to_python(item); });
}

// The Python form of a field of the record `owner` holds: records and lists of
// records become objects that share `owner`'s record (see SharedValue), any other
// value is copied.
template <class M, class O>
Ref to_python_sharing(const M& value, const SharedValue<O>& owner) {
    if constexpr (records::Described<M>) {
        return wrap_shared<M>(owner.share(value));
    } else if constexpr (records::kind_of<M> == records::Kind::RecordList) {
        using E = typename M::value_type;
        PyTypeObject* type = class_of<E>();
        return list_to_python(value, [&](const E& item) { return wrap_in<E>(type, owner.share(item)); });
    } else {
        return to_python(value);
    }
}

template <>
struct PythonForm<std::string> {
    static Ref to_python(const std::string& v) { return str_from(v); }
    static std::string from_python(PyObject* o) { return std::string(text_view(o)); }
};

template <>
struct PythonForm<records::Text> {
    static Ref to_python(const records::Text& v) { return str_from(v); }
    static records::Text from_python(PyObject* o) { return records::Text(text_view(o)); }
};

template <>
struct PythonForm<std::optional<records::Text>> {
    static Ref to_python(const std::optional<records::Text>& v) { return v ? str_from(*v) : none(); }
    static std::optional<records::Text> from_python(PyObject* o) {
        if (o == Py_None) return std::nullopt;
        return records::Text(text_view(o));
    }
};

template <>
struct PythonForm<std::uint16_t> {
    static Ref to_python(std::uint16_t v) { return int_from(v); }
    static std::uint16_t from_python(PyObject* o) { return u16_from(o); }
};

template <>
struct PythonForm<bool> {
    static Ref to_python(bool v) { return bool_to_py(v); }
    static bool from_python(PyObject* o) { return bool_from(o); }
};

// Paths and records: objects of their class, copied both ways.
template <class T>
    requires(records::Described<T> || std::is_same_v<T, records::LtmPath>)
struct PythonForm<T> {
    static Ref to_python(const T& v) { return wrap<T>(v); }
    static T from_python(PyObject* o) { return copy_value<T>(o); }
};

template <class T>
struct PythonForm<records::List<T>> {
    static Ref to_python(const records::List<T>& v) { return list_to_python(v); }
    static records::List<T> from_python(PyObject* o) { return list_from_python<T>(o); }
};

template <>
struct PythonForm<records::Policy> {
    static Ref to_python(const records::Policy& v);
    static records::Policy from_python(PyObject* o);
};

}  // namespace lbconf::python
