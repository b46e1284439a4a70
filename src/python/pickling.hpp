// Pickling and copying.  A record pickles as a call of its class's from_json with its
// JSON text, so it crosses process boundaries in its most compact text form and any
// pickle protocol works.  Two kinds of value have no such reader of their own:
// Profile (its class is not bound in the module, so pickle cannot name it) and
// LtmPath (its constructor trims, while a path read from a format keeps its text
// verbatim).  Each is rebuilt through a record that holds it: a Virtual whose only
// profile it is, a SnatPool whose name it is.
#pragma once

#include "python/class_protocol.hpp"
#include "python/classes/classes.hpp"
#include "python/text_formats.hpp"

namespace lbconf::python {

// (Cls.from_json, (json,)): a static method pickles as getattr(Cls, "from_json").
template <class R>
Ref reduce_through_json(const R& record) {
    Ref reader = check(PyObject_GetAttrString(reinterpret_cast<PyObject*>(PyClass<R>::get()), "from_json"));
    Ref json = json_of(record);
    return check(Py_BuildValue("(O(O))", reader.get(), json.get()));
}

Ref reduce_profile(const records::Profile& profile);
Ref reduce_path(const records::LtmPath& path);

template <class R>
Ref reduce_record(const R& record) {
    if constexpr (std::is_same_v<R, records::Profile>)
        return reduce_profile(record);
    else
        return reduce_through_json(record);
}

template <class R>
Ref copy_record(const R& record) {
    return wrap<R>(record);
}

// __deepcopy__(memo): records own all their values, so a copy is already deep.
template <class R>
PyObject* deepcopy_method(PyObject* self, PyObject*) noexcept {
    return guarded([&] {
        Instance<R>& inst = instance_of<R>(self);
        ReadBorrow borrow(inst.borrow);
        return wrap<R>(inst.value.get());
    });
}

template <class R>
std::vector<PyMethodDef> pickling_methods() {
    return {
        {"__reduce__", method_noargs<R, reduce_record<R>>, METH_NOARGS, nullptr},
        {"__copy__", method_noargs<R, copy_record<R>>, METH_NOARGS, nullptr},
        {"__deepcopy__", deepcopy_method<R>, METH_O, nullptr},
    };
}

}  // namespace lbconf::python
