// The class protocol shared by every record class: attributes generated from the
// record's description, `new_default`, and class-object assembly.
#pragma once

#include <vector>

#include "python/class_protocol.hpp"
#include "python/dict_conversion.hpp"
#include "records/result.hpp"
#include "python/field_values.hpp"
#include "formats/csv.hpp"
#include "python/pickling.hpp"
#include "python/text_formats.hpp"

namespace lbconf::python {

template <class R, std::size_t I>
PyObject* get_field(PyObject* self, void*) noexcept {
    return guarded([&] {
        Instance<R>& inst = instance_of<R>(self);
        ReadBorrow borrow(inst.borrow);
        const auto& f = records::field_at<R, I>;
        // Boxed settings may be shared by many records: a record among them is held
        // read-only (see SharedValue::share_read_only).
        if constexpr (std::decay_t<decltype(f)>::boxed && records::Described<typename std::decay_t<decltype(f)>::Member>)
            return wrap_shared(inst.value.share_read_only(f.get(inst.value.get())));
        else
            return to_python_sharing(f.get(inst.value.get()), inst.value);
    });
}

// The value is converted completely before the field is replaced, so a refused
// value leaves the record as it was.
template <class R, std::size_t I>
int set_field(PyObject* self, PyObject* value, void*) noexcept {
    return guarded<int>(-1, [&] {
        Instance<R>& inst = instance_of<R>(self);
        WriteBorrow borrow(inst.borrow);
        if (value == nullptr) raise(PyExc_AttributeError, "can't delete attribute");
        const auto& f = records::field_at<R, I>;
        using M = typename std::decay_t<decltype(f)>::Member;
        if (f.assign_text != nullptr) {
            const std::string_view text = text_view(value);
            f.assign_text(inst.value.edit(), text);
        } else {
            M converted = from_python<M>(value);
            f.get(inst.value.edit()) = std::move(converted);
        }
        return 0;
    });
}

template <class R, std::size_t... I>
PyGetSetDef* getset_table(std::index_sequence<I...>) {
    static PyGetSetDef table[] = {
        {records::field_at<R, I>.attribute,
         records::field_at<R, I>.access == records::Access::WriteOnly ? nullptr : get_field<R, I>, set_field<R, I>,
         nullptr, nullptr}...,
        {nullptr, nullptr, nullptr, nullptr, nullptr},
    };
    return table;
}

template <class R>
PyObject* new_default(PyObject*, PyObject*) noexcept {
    return guarded([] { return wrap<R>(R{}); });
}

template <class R>
PyMethodDef new_default_method() {
    return {"new_default", new_default<R>, METH_NOARGS | METH_STATIC, "new_default()\n--\n\n"};
}

template <class R>
Ref csv_of(const R& record) {
    records::Result<std::string> csv = formats::to_csv(record);
    if (!csv.ok()) raise(PyExc_ValueError, csv.error());
    return str_from(csv.value());
}

// The conversion family every record class offers.
template <class R>
std::vector<PyMethodDef> common_methods() {
    return {
        {"from_json", as_method(reader_method<R, kFromJson<R>, formats::from_json<R>>),
         METH_FASTCALL | METH_KEYWORDS | METH_STATIC, "from_json(json)\n--\n\n"},
        {"from_yaml", as_method(reader_method<R, kFromYaml<R>, formats::from_yaml<R>>),
         METH_FASTCALL | METH_KEYWORDS | METH_STATIC, "from_yaml(yaml)\n--\n\n"},
        {"from_toml", as_method(reader_method<R, kFromToml<R>, formats::from_toml<R>>),
         METH_FASTCALL | METH_KEYWORDS | METH_STATIC, "from_toml(toml)\n--\n\n"},
        {"to_json", method_noargs<R, json_of<R>>, METH_NOARGS, "to_json($self)\n--\n\n"},
        {"to_yaml", method_noargs<R, yaml_of<R>>, METH_NOARGS, "to_yaml($self)\n--\n\n"},
        {"to_toml", method_noargs<R, toml_of<R>>, METH_NOARGS, "to_toml($self)\n--\n\n"},
        {"try_to_csv", method_noargs<R, csv_of<R>>, METH_NOARGS, "try_to_csv($self)\n--\n\n"},
        {"to_dict", method_noargs<R, to_dict<R>>, METH_NOARGS, "to_dict($self)\n--\n\n"},
    };
}

// Assembles a record class: generated attributes, the common family and the given methods (the table is
// kept for the life of the process), a constructor and the two text slots.
template <class R, newfunc New, std::string (*Str)(const R&),
          std::string (*Repr)(const R&, const std::string&)>
PyTypeObject* make_record_class(std::vector<PyMethodDef> methods) {
    static std::vector<PyMethodDef> table;  // one class per R, alive for the process
    table = common_methods<R>();
    const std::vector<PyMethodDef> pickling = pickling_methods<R>();
    table.insert(table.end(), pickling.begin(), pickling.end());
    table.insert(table.end(), methods.begin(), methods.end());
    table.push_back({nullptr, nullptr, 0, nullptr});
    return create_class(PyClass<R>::name, sizeof(Instance<R>),
                        {
                            {Py_tp_new, reinterpret_cast<void*>(New)},
                            {Py_tp_str, reinterpret_cast<void*>(text_slot<R, Str>)},
                            {Py_tp_repr, reinterpret_cast<void*>(repr_slot<R, Repr>)},
                            {Py_tp_methods, table.data()},
                            {Py_tp_getset, getset_table<R>(std::make_index_sequence<records::field_count<R>>{})},
                        },
                        dealloc_instance<R>);
}

// Constructor that takes no arguments and makes the record's default.
template <class R>
R default_record(const BoundArgs&) { return R{}; }

}  // namespace lbconf::python
