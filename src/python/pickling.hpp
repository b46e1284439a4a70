// Pickling and copying.  Every record, Profile and LtmPath pickles as a call of the
// module function _from_state with its binary state (formats/binary.hpp): every
// field in full, so the value that comes back is exactly the one pickled (the text
// formats leave neutral values out and read them back as their defaults), and a
// path keeps its text verbatim.  The state names its own type, so one function
// restores them all, Profile included, whose class the module does not bind.
#pragma once

#include "formats/binary.hpp"
#include "python/class_protocol.hpp"
#include "python/classes/classes.hpp"

namespace lbconf::python {

// A state buffer that is a bytes object, resized as it fills, so the state is written
// straight into the object pickle receives.
struct BytesStateBuffer : formats::StateBuffer {
    BytesStateBuffer();
    Ref take() &&;  // the bytes object, cut to what was written
    static void enlarge(formats::StateBuffer& buffer, std::size_t needed);
    Ref bytes;
};

// The value's state as a bytes object, written in place in one pass.
template <class T>
Ref state_bytes(const T& value) {
    BytesStateBuffer buffer;
    formats::write_state(value, buffer);
    return std::move(buffer).take();
}

// lbconf._from_state, the function that pickles name.
Ref state_reader();

// (lbconf._from_state, (state,)).
template <class T>
Ref reduce_record(const T& value) {
    Ref reader = state_reader();
    Ref state = state_bytes(value);
    return check(Py_BuildValue("(O(O))", reader.get(), state.get()));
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

// The module's functions (_from_state), ending in the sentinel entry.
PyMethodDef* module_functions();

}  // namespace lbconf::python
