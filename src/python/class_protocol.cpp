#include "python/class_protocol.hpp"

#include <cstdint>

#include <structmember.h>

namespace lbconf::python {

PyTypeObject* create_class(const char* name, int basicsize, std::vector<PyType_Slot> slots,
                           destructor dealloc) {
    // The interpreter warns about a bare type name unless the new class's dict already
    // holds "__module__" when it is checked; this placeholder entry is replaced by
    // the module name right after creation.
    static PyMemberDef module_placeholder[] = {
        {"__module__", T_OBJECT, 0, READONLY, nullptr},
        {nullptr, 0, 0, 0, nullptr},
    };
    slots.push_back({Py_tp_members, module_placeholder});
    slots.push_back({Py_tp_dealloc, reinterpret_cast<void*>(dealloc)});
    slots.push_back({0, nullptr});
    PyType_Spec spec{name, basicsize, 0, Py_TPFLAGS_DEFAULT, slots.data()};
    PyObject* type = PyType_FromSpec(&spec);
    if (type != nullptr) {
        // A bare type name leaves __module__ unset; tools that find classes by module
        // (pickle, type checkers, docs) need it.
        Ref module = Ref::steal(PyUnicode_FromString("lbconf"));
        if (module && PyObject_SetAttrString(type, "__module__", module.get()) == 0)
            return reinterpret_cast<PyTypeObject*>(type);
        Py_DECREF(type);
    }
    if (PyErr_ExceptionMatches(PyExc_MemoryError)) raise_already_set();
    PyErr_Print();
    fatal(std::string("failed to create type object for ") + name);
}

std::string address_text(const void* p) {
    char buf[2 + 2 * sizeof(std::uintptr_t) + 1];
    std::snprintf(buf, sizeof buf, "0x%jx", static_cast<std::uintmax_t>(reinterpret_cast<std::uintptr_t>(p)));
    return buf;
}

}  // namespace lbconf::python
