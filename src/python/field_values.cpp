/*
 * Supplies the pieces that list conversion and the policy pair rely on: checking a sequence and
 * reading it item by item, and turning a policy to and from a (str, list of str) tuple.
 */
#include "python/field_values.hpp"

#include <algorithm>

namespace lbconf::python {

Ref sequence_iterator(PyObject* seq, Py_ssize_t& size_hint) {
    if (PyUnicode_Check(seq))
        raise(PyExc_TypeError, "a str cannot be taken as a list; wrap it in a list or tuple");
    if (!PySequence_Check(seq)) cannot_convert(seq, kSequenceTarget);
    size_hint = PySequence_Size(seq);
    if (size_hint < 0) {
        PyErr_Clear();
        size_hint = 0;
    }
    // A failed size query is cleared and counted as 0, and the hint is capped at 65536 so that
    // reserve stays bounded.
    size_hint = std::min<Py_ssize_t>(size_hint, 1 << 16);
    return check(PyObject_GetIter(seq));
}

Ref next_item(const Ref& iter) {
    Ref item = Ref::steal(PyIter_Next(iter.get()));
    // An empty reference with no error set marks the end of iteration; an empty one with an error
    // set is raised.
    if (!item && PyErr_Occurred()) raise_already_set();
    return item;
}

Ref PythonForm<records::Policy>::to_python(const records::Policy& v) {
    Ref name = str_from(v.first);
    Ref items = list_to_python(v.second);
    return check(PyTuple_Pack(2, name.get(), items.get()));
}

// A tuple of length 3 raises ValueError naming both lengths; the first item must be a str.
records::Policy PythonForm<records::Policy>::from_python(PyObject* o) {
    if (!PyTuple_Check(o)) cannot_convert(o, "tuple");
    const Py_ssize_t n = PyTuple_GET_SIZE(o);
    if (n != 2)
        raise(PyExc_ValueError, "expected tuple of length 2, but got tuple of length " + std::to_string(n));
    records::Text name(text_view(PyTuple_GET_ITEM(o, 0)));
    return {std::move(name), list_from_python<records::Text>(PyTuple_GET_ITEM(o, 1))};
}

}  // namespace lbconf::python
