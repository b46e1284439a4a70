// Module initialisation: creates the module once per process and registers its
// classes in a fixed order, keeping __all__ in step.
#include <atomic>
#include <string_view>

#include "python/class_protocol.hpp"
#include "python/classes/classes.hpp"
#include "python/pickling.hpp"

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
    check_status(PyList_Append(all.get(), text.get()));
    check_status(PyObject_SetAttrString(module, name, reinterpret_cast<PyObject*>(type)));
}

Ref init_module() {
    if (initialised.exchange(1) == 1)
        raise(PyExc_ImportError,
              "lbconf may only be initialised once per interpreter process");
    try {
        Ref module = check(PyModule_Create2(&kModule, PYTHON_API_VERSION));
        for (const Registration& row : kClasses) add_class(module.get(), row.name, row.type());
        check_status(PyModule_AddFunctions(module.get(), module_functions()));
        // The one class the module does not bind and the type of fatal errors are
        // made now too, rather than when first needed, when memory may be short.
        PyClass<records::Profile>::get();
        if (fatal_error_type() == nullptr) raise_already_set();
        return module;
    } catch (...) {
        // An initialisation that failed (out of memory) leaves nothing behind that
        // a later import could trip over: that import runs it again.  Classes made
        // so far stay cached and are used then.
        initialised.store(0);
        throw;
    }
}

}  // namespace
}  // namespace lbconf::python

PyMODINIT_FUNC PyInit_lbconf(void) {
    return lbconf::python::guarded([] { return lbconf::python::init_module(); });
}
