// Argument binding for constructors and methods, with the exact TypeError texts
// callers see ("Pool.__new__() missing 1 required positional argument: 'input'").
#pragma once

#include "python/pyref.hpp"

#include <array>
#include <cstddef>
#include <string>

namespace lbconf::python {

inline constexpr std::size_t kMaxParams = 4;

// What a method accepts: its class, its Python name (`__new__` for constructors),
// its parameter names in order, and how many of the first ones are required.
struct Signature {
    const char* cls;
    const char* method;
    std::array<const char*, kMaxParams> names{};
    std::size_t count = 0;
    std::size_t required = 0;

    std::string full_name() const;
};

// BoundArgs arguments: borrowed references in parameter order, null when not given.
using BoundArgs = std::array<PyObject*, kMaxParams>;

BoundArgs bind_fastcall(const Signature& sig, PyObject* const* args, Py_ssize_t nargs,
                    PyObject* kwnames);
BoundArgs bind_tuple(const Signature& sig, PyObject* args, PyObject* kwargs);

// Runs a conversion of argument `index`; a TypeError it raises gains the prefix
// "argument 'name': ".  Other failures pass unchanged.
template <class F>
auto convert_arg(const Signature& sig, std::size_t index, F&& convert) -> decltype(convert());

[[noreturn]] void rethrow_for_argument(const Signature& sig, std::size_t index);

template <class F>
auto convert_arg(const Signature& sig, std::size_t index, F&& convert) -> decltype(convert()) {
    try {
        return convert();
    } catch (...) {
        rethrow_for_argument(sig, index);
    }
}

}  // namespace lbconf::python
