#include "python/frame.hpp"

#include <exception>
#include <new>
#include <string_view>

namespace lbconf::python {
namespace {

constexpr const char* kFatalDoc =
    "Raised when the extension hits a fatal internal error.\n\n"
    "Like SystemExit it derives from BaseException, so that it normally propagates\n"
    "through the whole stack and makes the interpreter exit.";

// These two allocate nothing on the C++ side: they run while an exception is being
// handled, perhaps for lack of memory, and a throw from them would end the process.
void set_message(PyObject* type, std::string_view message) noexcept {
    Ref text = Ref::steal(PyUnicode_DecodeUTF8(message.data(),
                                               static_cast<Py_ssize_t>(message.size()), "replace"));
    if (!text) return;  // MemoryError is set
    PyErr_SetObject(type, text.get());
}

void set_fatal(std::string_view message) noexcept {
    PyObject* type = fatal_error_type();
    if (type == nullptr) return;  // the reason is already set
    set_message(type, message.empty() ? std::string_view("fatal internal error") : message);
}

// Whether this thread has reached the C++ runtime's per-thread exception state.
//
// The module links the C++ runtime statically, so that state (the exception being
// handled and the count of those in flight) is thread-local data of this shared
// object.  Left in dynamic TLS, the C library would allocate it the first time a
// thread throws, and abort the process when that allocation fails, which is exactly
// when the first exception is std::bad_alloc.  Accessing this variable with the
// initial-exec model makes the linker mark the module as needing static TLS, so the
// C library places the module's whole TLS block, the runtime's state included, in
// each thread's static TLS area when the module is loaded and when a thread starts.
//
// A thread that existed before the import reaches the block through its thread's
// vector of TLS blocks, which may have to grow (an allocation) when it first does.
// Entries do that first step while memory is most likely there, before their body
// runs; the flag makes it happen once per thread.
thread_local bool thread_prepared __attribute__((tls_model("initial-exec"))) = false;

}  // namespace

void prepare_thread() noexcept {
    if (thread_prepared) return;
    (void)std::uncaught_exceptions();  // reads the runtime's per-thread state
    thread_prepared = true;
}

void raise(PyObject* type, std::string message) { throw Failure{Failure::Kind::Raised, type, std::move(message)}; }
void raise_already_set() { throw Failure{Failure::Kind::AlreadySet, nullptr, {}}; }
void fatal(std::string message) { throw Failure{Failure::Kind::Fatal, nullptr, std::move(message)}; }

Ref check(PyObject* p) {
    if (p == nullptr) raise_already_set();
    return Ref::steal(p);
}

void check_status(int status) {
    if (status < 0) raise_already_set();
}

PyObject* fatal_error_type() noexcept {
    // Created under the interpreter lock; a creation that loses a re-entrant race
    // keeps the first result.
    static PyObject* type = nullptr;
    if (type != nullptr) return type;
    PyObject* created = PyErr_NewExceptionWithDoc("native_runtime.FatalError", kFatalDoc,
                                                  PyExc_BaseException, nullptr);
    if (created == nullptr) {
        if (!PyErr_ExceptionMatches(PyExc_MemoryError))
            PyErr_SetString(PyExc_SystemError, "Failed to initialize new exception type.");
        return nullptr;
    }
    if (type == nullptr)
        type = created;
    else
        Py_DECREF(created);
    return type;
}

void set_exception_from_current() noexcept {
    try {
        try {
            throw;
        } catch (const Failure& f) {
            switch (f.kind) {
                case Failure::Kind::Raised:
                    set_message(f.type, f.message);
                    break;
                case Failure::Kind::AlreadySet:
                    if (!PyErr_Occurred())
                        PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
                    break;
                case Failure::Kind::Fatal:
                    set_fatal(f.message);
                    break;
            }
        } catch (const std::bad_alloc&) {
            PyErr_NoMemory();
        } catch (const std::exception& e) {
            set_fatal(e.what());
        } catch (...) {
            set_fatal("");
        }
    } catch (...) {
        // Building the message itself failed; memory is the only thing that can.
        PyErr_NoMemory();
    }
}

}  // namespace lbconf::python
