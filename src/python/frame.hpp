// The call frame every entry from the interpreter runs in.  Bodies report failures
// by throwing a Failure (through raise, raise_already_set, fatal or check); the frame turns them into the Python exception the
// caller sees and returns the error value of the slot (null or -1).
#pragma once

#include "python/pyref.hpp"

#include <string>

namespace lbconf::python {

// Every failure a body reports, thrown and caught only between a body and its frame.
struct Failure {
    enum class Kind : unsigned char {
        Raised,      // `type` with `message`
        AlreadySet,  // a C-API call failed and the interpreter holds the exception (if
                     // it does not, the frame reports SystemError "attempted to fetch
                     // exception but none was set")
        Fatal,       // a fatal internal error: native_runtime.FatalError, which derives
                     // from BaseException; never for failures the caller's input causes
    };
    Kind kind;
    PyObject* type = nullptr;
    std::string message;
};

[[noreturn]] void raise(PyObject* type, std::string message);
[[noreturn]] void raise_already_set();
[[noreturn]] void fatal(std::string message);

// Throws an AlreadySet failure when `p` is null, else takes ownership.
[[nodiscard]] Ref check(PyObject* p);
// Throws an AlreadySet failure when `status` is negative.
void check_status(int status);

// The FatalError type, created at import (or on first use) and cached for the
// process.
PyObject* fatal_error_type() noexcept;

// Reaches the calling thread's C++ exception state once, so that a later throw in
// this thread needs no memory.  See frame.cpp.
void prepare_thread() noexcept;

// Sets the Python exception for the C++ exception being handled.  Call only from
// inside a catch block.
void set_exception_from_current() noexcept;

// Runs `body` and returns its result; on any failure sets the Python exception and
// returns `on_error`.  A null result without a pending exception is reported too.
template <class R, class F>
R guarded(R on_error, F&& body) noexcept {
    prepare_thread();
    try {
        R result = body();
        if constexpr (std::is_pointer_v<R>) {
            if (result == nullptr) raise_already_set();
        }
        return result;
    } catch (...) {
        set_exception_from_current();
        return on_error;
    }
}

template <class F>
PyObject* guarded(F&& body) noexcept {
    return guarded<PyObject*>(nullptr, [&]() -> PyObject* { return body().release(); });
}

}  // namespace lbconf::python
