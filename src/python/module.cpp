// Module initialisation: creates the module once per process and registers its
// classes in a fixed order, keeping __all__ in step.
#include <atomic>
#include <string_view>

#include "python/class_protocol.hpp"
#include "python/classes/classes.hpp"

namespace lbconf::python {
namespace {

PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT,
    "lbconf",
    "",
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

std::atomic<int> initialised{0};

struct Registration {
    const char* name;
    PyTypeObject* (*type)();
};

// The order of the module's classes and of __all__.
const Registration kClasses[] = {
    {"LTM", PyClass<records::LTM>::get},
    {"partition", PyClass<records::Partition>::get},
    {"PoolMember", PyClass<records::PoolMember>::get},
    {"MemberFqdn", PyClass<records::MemberFqdn>::get},
    {"Pool", PyClass<records::Pool>::get},
    {"Virtual", PyClass<records::Virtual>::get},
    {"Snat", PyClass<records::Snat>::get},
    {"SnatPool", PyClass<records::SnatPool>::get},
    {"LtmPath", PyClass<records::LtmPath>::get},
};

// Appends the name to __all__ (creating the list when absent), then binds the class.
void add_class(PyObject* module, const char* name, PyTypeObject* type) {
    if (type == nullptr) raise_already_set();
    Ref all = Ref::steal(PyObject_GetAttrString(module, "__all__"));
    if (!all) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) raise_already_set();
        PyErr_Clear();
        all = check(PyList_New(0));
        check_status(PyObject_SetAttrString(module, "__all__", all.get()));
    }
    if (!PyList_Check(all.get())) cannot_convert(all.get(), "list");
    Ref text = check(PyUnicode_FromString(name));
    if (PyList_Append(all.get(), text.get()) < 0) {
        PyErr_Clear();
        fatal("could not append __name__ to __all__");
    }
    check_status(PyObject_SetAttrString(module, name, reinterpret_cast<PyObject*>(type)));
}

Ref init_module() {
    Ref module = check(PyModule_Create2(&kModule, PYTHON_API_VERSION));
    if (initialised.exchange(1) == 1)
        raise(PyExc_ImportError,
              "lbconf may only be initialised once per interpreter process");
    for (const Registration& row : kClasses) add_class(module.get(), row.name, row.type());
    return module;
}

}  // namespace
}  // namespace lbconf::python

PyMODINIT_FUNC PyInit_lbconf(void) {
    return lbconf::python::guarded([] { return lbconf::python::init_module(); });
}
