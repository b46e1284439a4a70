// What every class of the module shares: the instance layout (object header, the
// value, a borrow flag), class-object creation, and the wrappers that run methods,
// getters, setters and slots inside the call frame with the right borrow taken.
#pragma once

#include "python/args.hpp"
#include "python/convert.hpp"
#include "python/frame.hpp"
#include "records/description.hpp"

#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace lbconf::python {

// Any number of readers or one writer.  Only matters when Python code runs while
// the object is held, e.g. a sequence whose iteration reads the very object whose
// attribute it is being assigned to.
struct BorrowFlag {
    Py_ssize_t state = 0;  // >0: readers, -1: a writer
};

class ReadBorrow {
public:
    explicit ReadBorrow(BorrowFlag& flag) : flag_(flag) {
        if (flag_.state < 0) raise(PyExc_RuntimeError, "Already mutably borrowed");
        ++flag_.state;
    }
    ~ReadBorrow() { --flag_.state; }
    ReadBorrow(const ReadBorrow&) = delete;
    ReadBorrow& operator=(const ReadBorrow&) = delete;

private:
    BorrowFlag& flag_;
};

class WriteBorrow {
public:
    explicit WriteBorrow(BorrowFlag& flag) : flag_(flag) {
        if (flag_.state != 0) raise(PyExc_RuntimeError, "Already borrowed");
        flag_.state = -1;
    }
    ~WriteBorrow() { flag_.state = 0; }
    WriteBorrow(const WriteBorrow&) = delete;
    WriteBorrow& operator=(const WriteBorrow&) = delete;

private:
    BorrowFlag& flag_;
};

// A value held by one object.  `get()` reads it, `edit()` gives it for writing.
template <class T>
class OwnValue {
public:
    explicit OwnValue(T value) : value_(std::move(value)) {}
    const T& get() const noexcept { return value_; }
    T& edit() noexcept { return value_; }

private:
    T value_;
};

// A record held by one or more objects.  Reading a record or a list of records
// hands out objects that point into the reader's own record (and keep all of it
// alive) instead of copying it, so reading `ltm.pools` costs an object per pool.
// Whoever writes first while others still point at the record takes a copy of its
// record first (copy on write), so every object still behaves as its own value: a
// change through one never reaches another.  All holders live under the
// interpreter lock, so the count of holders cannot change during a check.
//
// A record read from text lies in a ReadRecord (record_class.hpp), which frees it
// quickly as long as nobody wrote to it; every holder of a part of it carries the
// ReadRecord's `written` flag and sets it when writing in place.
template <class T>
class SharedValue {
public:
    explicit SharedValue(T value) : ptr_(std::make_shared<T>(std::move(value))) {}
    SharedValue(std::shared_ptr<T> shared, bool* written) noexcept
        : ptr_(std::move(shared)), written_(written) {}
    const T& get() const noexcept { return *ptr_; }
    T& edit() {
        if (ptr_.use_count() != 1 || written_ == &copy_first) {
            ptr_ = std::make_shared<T>(std::as_const(*ptr_));
            written_ = nullptr;
        } else if (written_ != nullptr) {
            *written_ = true;
        }
        return *ptr_;
    }
    // A holder of `part`, a value inside this one, sharing it.
    template <class M>
    SharedValue<M> share(const M& part) const noexcept {
        return SharedValue<M>(std::shared_ptr<M>(ptr_, const_cast<M*>(&part)), written_);
    }
    // The same for a part that other records may share too (boxed settings, or the
    // defaults they stand for): its holder copies it before any write, even as the
    // last holder.
    template <class M>
    SharedValue<M> share_read_only(const M& part) const noexcept {
        return SharedValue<M>(std::shared_ptr<M>(ptr_, const_cast<M*>(&part)), &SharedValue<M>::copy_first);
    }

    // The `written` flag of holders that must copy before writing.
    static inline bool copy_first = false;

private:
    std::shared_ptr<T> ptr_;
    bool* written_ = nullptr;
};

// Records are shared; other values (paths) are small and held by their object.
template <class T>
using HeldValue = std::conditional_t<records::Described<T>, SharedValue<T>, OwnValue<T>>;

template <class T>
struct Instance {
    PyObject_HEAD
    HeldValue<T> value;
    BorrowFlag borrow;
};

// Specialised once per exposed value type T: `static constexpr const char* name`
// and `static PyTypeObject* get()`, creating the class object on first use.
template <class T>
struct PyClass;

// Creates a class object from its slots (deallocation is added here).  Running out
// of memory raises MemoryError; on any other failure the pending exception is
// printed and a fatal error raised, as a class that cannot be created is an
// internal fault.
PyTypeObject* create_class(const char* name, int basicsize, std::vector<PyType_Slot> slots,
                           destructor dealloc);

// Caches a class object for the life of the process; created under the interpreter
// lock, a re-entrant second creation keeps the first.
template <class T>
PyTypeObject* class_cell(PyTypeObject* (*make)()) {
    static PyTypeObject* cell = nullptr;
    if (cell == nullptr) {
        PyTypeObject* made = make();
        if (cell == nullptr)
            cell = made;
        else
            Py_DECREF(made);
    }
    return cell;
}

template <class T>
void dealloc_instance(PyObject* self) noexcept {
    PyTypeObject* type = Py_TYPE(self);
    std::destroy_at(&reinterpret_cast<Instance<T>*>(self)->value);
    type->tp_free(self);
    Py_DECREF(type);
}

// `held` is a T or, for records, a shared pointer to one.  The held value is made
// before the object, so a failure leaves no half-made object.
template <class T, class V>
Ref wrap_in(PyTypeObject* type, V&& held) {
    HeldValue<T> value(std::forward<V>(held));
    Ref obj = check(type->tp_alloc(type, 0));
    auto* inst = reinterpret_cast<Instance<T>*>(obj.get());
    new (&inst->value) HeldValue<T>(std::move(value));
    inst->borrow = BorrowFlag{};
    return obj;
}

template <class T>
PyTypeObject* class_of() {
    PyTypeObject* type = PyClass<T>::get();
    if (type == nullptr) raise_already_set();
    return type;
}

template <class T>
Ref wrap(T value) {
    return wrap_in<T>(class_of<T>(), std::move(value));
}

// An object of T's class holding the record `shared` holds, without a copy.
template <class T>
Ref wrap_shared(SharedValue<T> shared) {
    return wrap_in<T>(class_of<T>(), std::move(shared));
}

template <class T>
bool is_instance(PyObject* obj) {
    PyTypeObject* type = PyClass<T>::get();
    if (type == nullptr) raise_already_set();
    return PyObject_TypeCheck(obj, type);
}

// The instance behind `obj`, or the conversion TypeError naming the class.
template <class T>
Instance<T>& instance_of(PyObject* obj) {
    if (!is_instance<T>(obj)) cannot_convert(obj, PyClass<T>::name);
    return *reinterpret_cast<Instance<T>*>(obj);
}

// A copy of the value of another object, taken under a read borrow.
template <class T>
T copy_value(PyObject* obj) {
    Instance<T>& inst = instance_of<T>(obj);
    ReadBorrow borrow(inst.borrow);
    return inst.value.get();
}

// A text argument, and an optional one (None or absent gives nothing); a value of
// another type is refused naming the parameter.
inline std::string_view text_arg(const Signature& sig, const BoundArgs& args, std::size_t index) {
    return convert_arg(sig, index, [&] { return text_view(args[index]); });
}
inline std::optional<std::string_view> optional_text_arg(const Signature& sig, const BoundArgs& args,
                                                         std::size_t index) {
    return convert_arg(sig, index, [&] { return optional_text_view(args[index]); });
}

// "0x" and lower-case hex digits of the value's address, for repr texts.
std::string address_text(const void* p);

// Method-table entry for any C function signature the interpreter dispatches on flags.
template <class F>
PyCFunction as_method(F* fn) noexcept {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(fn));
}

// ---- wrappers turning plain functions into interpreter entry points ----

template <class T, Ref (*Fn)(const T&)>
PyObject* method_noargs(PyObject* self, PyObject*) noexcept {
    return guarded([&] {
        Instance<T>& inst = instance_of<T>(self);
        ReadBorrow borrow(inst.borrow);
        return Fn(inst.value.get());
    });
}

template <class T, const Signature& Sig, Ref (*Fn)(const T&, const BoundArgs&)>
PyObject* method_fastcall(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames) noexcept {
    return guarded([&] {
        Instance<T>& inst = instance_of<T>(self);
        ReadBorrow borrow(inst.borrow);
        BoundArgs bound = bind_fastcall(Sig, args, nargs, kwnames);
        return Fn(inst.value.get(), bound);
    });
}

// Constructors: the bound arguments become a value (a T, or a shared pointer to a
// record) wrapped in the called class.
template <class T, const Signature& Sig, auto Make>
PyObject* constructor(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
    return guarded([&] { return wrap_in<T>(type, Make(bind_tuple(Sig, args, kwargs))); });
}

template <class T, std::string (*Fn)(const T&)>
PyObject* text_slot(PyObject* self) noexcept {
    return guarded([&] {
        Instance<T>& inst = instance_of<T>(self);
        ReadBorrow borrow(inst.borrow);
        return str_from(Fn(inst.value.get()));
    });
}

// repr texts show the address of the value inside the object.
template <class T, std::string (*Fn)(const T&, const std::string& address)>
PyObject* repr_slot(PyObject* self) noexcept {
    return guarded([&] {
        Instance<T>& inst = instance_of<T>(self);
        ReadBorrow borrow(inst.borrow);
        return str_from(Fn(inst.value.get(), address_text(&inst.value.get())));
    });
}

}  // namespace lbconf::python
