// to_dict(): a record as plain Python values, keys in declared order, fields left out
// by the same rules as every other format.
#pragma once

#include "python/field_values.hpp"

namespace lbconf::python {
namespace detail {

// The serialised keys of R as interned str objects, made once per process.
template <records::Described R>
PyObject* const* dict_keys() {
    static PyObject* keys[records::field_count<R>] = {};
    static bool ready = false;
    if (!ready) {
        // Filled completely before use; a failure part way leaves the table unready.
        std::size_t i = 0;
        records::for_each_field<R>([&](const auto& f) {
            if (keys[i] == nullptr) {
                keys[i] = PyUnicode_InternFromString(f.key);
                if (keys[i] == nullptr) raise_already_set();
            }
            ++i;
        });
        ready = true;
    }
    return keys;
}

template <class M>
Ref plain_value(const M& value);

template <records::Described R>
Ref record_dict(const R& record) {
    PyObject* const* keys = dict_keys<R>();
    Ref dict = check(PyDict_New());
    std::size_t i = 0;
    records::for_each_field<R>([&](const auto& f) {
        PyObject* key = keys[i++];
        if (f.omitted(record)) return;
        Ref value = plain_value(f.get(record));
        check_status(PyDict_SetItem(dict.get(), key, value.get()));
    });
    return dict;
}

template <class T>
Ref plain_list(const records::List<T>& items) {
    Ref list = check(PyList_New(static_cast<Py_ssize_t>(items.size())));
    for (std::size_t i = 0; i < items.size(); ++i)
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), plain_value(items[i]).release());
    return list;
}

template <class M>
Ref plain_value(const M& value) {
    using records::Kind;
    constexpr Kind kind = records::kind_of<M>;
    if constexpr (kind == Kind::Text || kind == Kind::U16 || kind == Kind::Bool)
        return to_python(value);
    else if constexpr (kind == Kind::Path)
        return str_from(value.val);
    else if constexpr (kind == Kind::OptionalText)
        return to_python(value);
    else if constexpr (kind == Kind::Record)
        return record_dict(value);
    else if constexpr (kind == Kind::PairList)
        return list_to_python(value);  // (str, list of str) tuples already
    else
        return plain_list(value);
}

}  // namespace detail

// Called with the interpreter lock held, as every entry from Python is.
template <records::Described R>
Ref to_dict(const R& record) {
    return detail::record_dict(record);
}

}  // namespace lbconf::python
