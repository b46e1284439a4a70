/*
 * Binds Python call arguments to the parameter slots of a Signature and builds the TypeError texts
 * for too many, duplicate, unexpected or missing arguments. bind_fastcall and bind_tuple first
 * copy the positional arguments, then place each keyword in the slot with the matching name, then
 * check that every required slot is filled. rethrow_for_argument runs inside a catch handler and
 * prefixes a TypeError with the parameter's name.
 */
#include "python/args.hpp"

#include <string_view>

#include "python/frame.hpp"

namespace lbconf::python {
namespace {

std::string quoted_names(const Signature& sig, const std::size_t* missing, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        // Example: one name gives "'a'", two give "'a' and 'b'", three give "'a', 'b', and 'c'".
        if (i > 0) out += (n == 2) ? " and " : (i + 1 == n ? ", and " : ", ");
        out += '\'';
        out += sig.names[missing[i]];
        out += '\'';
    }
    return out;
}

[[noreturn]] void too_many(const Signature& sig, std::size_t given) {
    std::string msg = sig.full_name() + " takes ";
    // Example: with required 1, count 2 and three given, the text is "takes from 1 to 2 positional
    // arguments but 3 were given".
    if (sig.required == sig.count)
        msg += std::to_string(sig.count);
    else
        msg += "from " + std::to_string(sig.required) + " to " + std::to_string(sig.count);
    msg += " positional arguments but " + std::to_string(given) + (given == 1 ? " was" : " were") +
           " given";
    raise(PyExc_TypeError, std::move(msg));
}

// Places one keyword argument; `key` must be a str (the interpreter guarantees it).
void place_keyword(const Signature& sig, BoundArgs& out, std::size_t nargs, PyObject* key,
                   PyObject* value) {
    Py_ssize_t len = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(key, &len);
    if (utf8 == nullptr) raise_already_set();
    std::string_view name(utf8, static_cast<std::size_t>(len));
    for (std::size_t i = 0; i < sig.count; ++i) {
        if (name != sig.names[i]) continue;
        // A keyword is a duplicate when its slot was already filled by a positional argument (i <
        // nargs) or by an earlier keyword.
        if (i < nargs || out[i] != nullptr)
            raise(PyExc_TypeError,
                  sig.full_name() + " got multiple values for argument '" + std::string(name) + "'");
        out[i] = value;
        return;
    }
    raise(PyExc_TypeError,
          sig.full_name() + " got an unexpected keyword argument '" + std::string(name) + "'");
}

void check_missing(const Signature& sig, const BoundArgs& out) {
    std::size_t missing[kMaxParams];
    std::size_t n = 0;
    // Only the first `required` slots are checked; optional slots may stay null.
    for (std::size_t i = 0; i < sig.required; ++i)
        if (out[i] == nullptr) missing[n++] = i;
    if (n == 0) return;
    raise(PyExc_TypeError, sig.full_name() + " missing " + std::to_string(n) +
                               " required positional argument" + (n == 1 ? "" : "s") + ": " +
                               quoted_names(sig, missing, n));
}

}  // namespace

std::string Signature::full_name() const { return std::string(cls) + "." + method + "()"; }

BoundArgs bind_fastcall(const Signature& sig, PyObject* const* args, Py_ssize_t nargs_in,
                    PyObject* kwnames) {
    BoundArgs out{};
    // PyVectorcall_NARGS strips the offset flag bit from the raw count.
    const auto nargs = static_cast<std::size_t>(PyVectorcall_NARGS(nargs_in));
    // The count is checked before copying, so no more than sig.count slots are written.
    if (nargs > sig.count) too_many(sig, nargs);
    for (std::size_t i = 0; i < nargs; ++i) out[i] = args[i];
    if (kwnames != nullptr) {
        const Py_ssize_t nkw = PyTuple_GET_SIZE(kwnames);
        for (Py_ssize_t k = 0; k < nkw; ++k)
            place_keyword(sig, out, nargs, PyTuple_GET_ITEM(kwnames, k),
                          args[static_cast<Py_ssize_t>(nargs) + k]);
    }
    check_missing(sig, out);
    return out;
}

BoundArgs bind_tuple(const Signature& sig, PyObject* args, PyObject* kwargs) {
    BoundArgs out{};
    const auto nargs = static_cast<std::size_t>(PyTuple_GET_SIZE(args));
    if (nargs > sig.count) too_many(sig, nargs);
    for (std::size_t i = 0; i < nargs; ++i) out[i] = PyTuple_GET_ITEM(args, static_cast<Py_ssize_t>(i));
    if (kwargs != nullptr) {
        Py_ssize_t pos = 0;
        PyObject* key = nullptr;
        PyObject* value = nullptr;
        while (PyDict_Next(kwargs, &pos, &key, &value)) place_keyword(sig, out, nargs, key, value);
    }
    check_missing(sig, out);
    return out;
}

void rethrow_for_argument(const Signature& sig, std::size_t index) {
    try {
        // `throw;` rethrows the exception being handled, so this works only inside a catch
        // handler; exceptions other than Failure are not caught and pass unchanged, and only a
        // raised TypeError gains the "argument 'name': " prefix.
        throw;
    } catch (Failure& e) {
        if (e.kind == Failure::Kind::Raised && e.type == PyExc_TypeError)
            e.message = std::string("argument '") + sig.names[index] + "': " + e.message;
        throw;
    }
}

}  // namespace lbconf::python
