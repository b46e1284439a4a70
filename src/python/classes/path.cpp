/*
 * Exposes a path text to Python as LtmPath, held as a plain value rather than a record read into
 * an arena. Each accessor re-derives its part from the stored text on every call through the
 * records helpers. name and address first run the pattern match and raise RuntimeError when it
 * fails, while port, rd and partition give None when the part is absent. The class is built with
 * create_class directly, so it carries len() and truth slots next to repr, pickling and copy
 * methods.
 */
#include "python/classes/classes.hpp"
#include "python/pickling.hpp"

#include "text/unicode.hpp"

namespace lbconf::python {
namespace {

using records::LtmPath;

constexpr Signature kNew{"LtmPath", "__new__", {"path"}, 1, 1};
// One optional argument; when it is omitted or None, optional_text_arg gives no default partition.
constexpr Signature kPartition{"LtmPath", "partition", {"default_partition"}, 1, 0};
constexpr Signature kFullPath{"LtmPath", "full_path", {"default_partition"}, 1, 0};
constexpr Signature kEq{"LtmPath", "__eq__", {"other"}, 1, 1};

// Builds the value from the text alone; no arena is involved, unlike the record classes.
LtmPath make(const BoundArgs& a) {
    return LtmPath::from_text(text_arg(kNew, a, 0));
}

// Input-caused: the caller gave a text the pattern does not accept.
records::PathParts parts_or_raise(const LtmPath& p) {
    auto parts = records::match_path(p.val);
    if (!parts) raise(PyExc_RuntimeError, "object path " + text::quoted_debug(p.val) + " has no name part");
    return *parts;
}

Ref val(const LtmPath& p) { return str_from(p.val); }
// optional_to_py gives None when the part is absent and an int otherwise.
Ref port(const LtmPath& p) { return optional_to_py(records::path_port(p.val)); }
Ref rd(const LtmPath& p) { return optional_to_py(records::path_rd(p.val)); }
Ref name(const LtmPath& p) { return str_from(parts_or_raise(p).name); }
Ref address(const LtmPath& p) { return optional_to_py(records::address_of(parts_or_raise(p))); }

Ref partition(const LtmPath& p, const BoundArgs& a) {
    return optional_to_py(records::path_partition(p.val, optional_text_arg(kPartition, a, 0)));
}

// Raises RuntimeError "Invalid partition name!" when no partition can be found, instead of
// returning None.
Ref full_path(const LtmPath& p, const BoundArgs& a) {
    return full_path_of(p.val, optional_text_arg(kFullPath, a, 0));
}

// Converts other to an LtmPath copy, with a failure reported against the __eq__ signature, then
// compares the two texts exactly.
Ref equals(const LtmPath& p, const BoundArgs& a) {
    LtmPath other = convert_arg(kEq, 0, [&] { return copy_value<LtmPath>(a[0]); });
    return bool_to_py(other.val == p.val);
}

std::string repr(const LtmPath& p) { return p.val.str(); }

// len() is the size of the stored text; on failure guarded returns -1, the error value the C API
// expects here.
Py_ssize_t length(PyObject* self) noexcept {
    return guarded<Py_ssize_t>(-1, [&] {
        return static_cast<Py_ssize_t>(copy_value<LtmPath>(self).val.size());
    });
}

// An empty path is false; -1 reports an error.
int truth(PyObject* self) noexcept {
    return guarded<int>(-1, [&] { return copy_value<LtmPath>(self).val.empty() ? 0 : 1; });
}

// The text signature after each name lets inspect show the parameters; the null entry ends the
// table.
PyMethodDef kMethods[] = {
    {"val", method_noargs<LtmPath, val>, METH_NOARGS, "val($self)\n--\n\n"},
    {"port", method_noargs<LtmPath, port>, METH_NOARGS, "port($self)\n--\n\n"},
    {"rd", method_noargs<LtmPath, rd>, METH_NOARGS, "rd($self)\n--\n\n"},
    {"partition", as_method(method_fastcall<LtmPath, kPartition, partition>),
     METH_FASTCALL | METH_KEYWORDS, "partition($self, default_partition:str=None)\n--\n\n"},
    {"name", method_noargs<LtmPath, name>, METH_NOARGS, "name($self)\n--\n\n"},
    {"address", method_noargs<LtmPath, address>, METH_NOARGS, "address($self)\n--\n\n"},
    {"full_path", as_method(method_fastcall<LtmPath, kFullPath, full_path>),
     METH_FASTCALL | METH_KEYWORDS, "full_path($self, default_partition:str=None)\n--\n\n"},
    {"__reduce__", method_noargs<LtmPath, reduce_record<LtmPath>>, METH_NOARGS, nullptr},
    {"__copy__", method_noargs<LtmPath, copy_record<LtmPath>>, METH_NOARGS, nullptr},
    {"__deepcopy__", deepcopy_method<LtmPath>, METH_O, nullptr},
    {"__eq__", as_method(method_fastcall<LtmPath, kEq, equals>),
     METH_FASTCALL | METH_KEYWORDS, "__eq__($self, other)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyTypeObject* make_class() {
    return create_class("LtmPath", sizeof(Instance<LtmPath>),
                        {
                            {Py_tp_new, reinterpret_cast<void*>(constructor<LtmPath, kNew, make>)},
                            {Py_tp_repr, reinterpret_cast<void*>(text_slot<LtmPath, repr>)},
                            {Py_sq_length, reinterpret_cast<void*>(length)},
                            {Py_nb_bool, reinterpret_cast<void*>(truth)},
                            {Py_tp_methods, kMethods},
                        },
                        dealloc_instance<LtmPath>);
}

}  // namespace

PyTypeObject* PyClass<records::LtmPath>::get() { return class_cell<records::LtmPath>(make_class); }

}  // namespace lbconf::python
