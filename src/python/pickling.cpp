#include "python/pickling.hpp"

#include "python/record_class.hpp"

namespace lbconf::python {
namespace {

// The value of a state whose header state_kind has accepted.  A record is read as
// from configuration text: its longer texts in one arena allocated with it, so that
// they are made and freed all at once.
template <class T>
Ref restore(std::string_view state) {
    const formats::StateBody body = formats::body_of_checked(state);
    auto read = [&](text::TextArena* arena) {
        records::Result<T> value = formats::read_body<T>(body, arena);
        if (!value.ok()) raise(PyExc_ValueError, "cannot restore an lbconf value: " + value.error());
        return value;
    };
    if constexpr (records::Described<T>)
        return wrap_shared<T>(read_in_arena<T>(read));
    else
        return wrap<T>(read(nullptr).value());
}

// Releases a buffer view on every way out.
struct BufferView {
    Py_buffer view{};
    explicit BufferView(PyObject* obj) { check_status(PyObject_GetBuffer(obj, &view, PyBUF_SIMPLE)); }
    ~BufferView() { PyBuffer_Release(&view); }
    BufferView(const BufferView&) = delete;
    BufferView& operator=(const BufferView&) = delete;
    std::string_view bytes() const {
        return {static_cast<const char*>(view.buf), static_cast<std::size_t>(view.len)};
    }
};

PyObject* from_state(PyObject*, PyObject* arg) noexcept {
    return guarded([&] {
        BufferView buffer(arg);
        const std::string_view state = buffer.bytes();
        records::Result<std::uint8_t> kind = formats::state_kind(state);
        if (!kind.ok()) raise(PyExc_ValueError, "cannot restore an lbconf value: " + kind.error());
        using formats::StateKind;
        switch (kind.value()) {
            case StateKind<records::LTM>::value: return restore<records::LTM>(state);
            case StateKind<records::Partition>::value: return restore<records::Partition>(state);
            case StateKind<records::PoolMember>::value: return restore<records::PoolMember>(state);
            case StateKind<records::MemberFqdn>::value: return restore<records::MemberFqdn>(state);
            case StateKind<records::Pool>::value: return restore<records::Pool>(state);
            case StateKind<records::Virtual>::value: return restore<records::Virtual>(state);
            case StateKind<records::Snat>::value: return restore<records::Snat>(state);
            case StateKind<records::SnatPool>::value: return restore<records::SnatPool>(state);
            case StateKind<records::Profile>::value: return restore<records::Profile>(state);
            case StateKind<records::LtmPath>::value: return restore<records::LtmPath>(state);
            default: raise(PyExc_ValueError, "cannot restore an lbconf value: unknown kind of state");
        }
    });
}

PyMethodDef kFunctions[] = {
    {"_from_state", from_state, METH_O,
     "_from_state(state, /)\n--\n\nThe record or path whose pickled state this is."},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

// The state writer asks once for the state's exact size (formats::write_state), so
// the object is made at that size and never resized.
BytesStateBuffer::BytesStateBuffer() { grow = &BytesStateBuffer::enlarge; }

void BytesStateBuffer::enlarge(formats::StateBuffer& buffer, std::size_t needed) {
    auto& self = static_cast<BytesStateBuffer&>(buffer);
    const std::size_t used = static_cast<std::size_t>(self.cur - self.begin);
    const std::size_t wanted = used + needed;
    if (!self.bytes) {
        self.bytes = check(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(wanted)));
    } else {
        PyObject* obj = self.bytes.release();
        // On failure the object is freed and obj set to NULL, with MemoryError set.
        if (_PyBytes_Resize(&obj, static_cast<Py_ssize_t>(wanted)) != 0) raise_already_set();
        self.bytes = Ref::steal(obj);
    }
    self.begin = PyBytes_AS_STRING(self.bytes.get());
    self.cur = self.begin + used;
    self.end = self.begin + wanted;
}

Ref BytesStateBuffer::take() && {
    PyObject* obj = bytes.release();
    if (_PyBytes_Resize(&obj, cur - begin) != 0) raise_already_set();
    return Ref::steal(obj);
}

Ref state_reader() {
    Ref module = check(PyImport_ImportModule("lbconf"));
    return check(PyObject_GetAttrString(module.get(), "_from_state"));
}

PyMethodDef* module_functions() { return kFunctions; }

}  // namespace lbconf::python
