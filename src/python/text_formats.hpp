// The text formats as Python methods: writers return str, readers build a new
// object of the class or raise RuntimeError with the reader's message.
#pragma once

#include <algorithm>

#include "python/class_protocol.hpp"
#include "python/read_record.hpp"
#include "formats/json.hpp"
#include "formats/toml.hpp"
#include "formats/yaml.hpp"

namespace lbconf::python {
namespace detail {

// JSON written straight into the storage of a new str: the usual text is ASCII,
// which then needs neither a second buffer nor a copy.  Non-ASCII text is decoded
// from the bytes once the writer is done.
struct StrJsonBuffer : formats::JsonBuffer {
    Ref str;

    explicit StrJsonBuffer(std::size_t capacity) {
        str = check(PyUnicode_New(static_cast<Py_ssize_t>(capacity), 127));
        point_at(0, capacity);
        grow = &StrJsonBuffer::enlarge;
    }

    void point_at(std::size_t used, std::size_t capacity) {
        begin = static_cast<char*>(PyUnicode_DATA(str.get()));
        cur = begin + used;
        end = begin + capacity;
    }

    static void enlarge(formats::JsonBuffer& b, std::size_t needed) {
        auto& self = static_cast<StrJsonBuffer&>(b);
        const auto used = static_cast<std::size_t>(b.cur - b.begin);
        const auto capacity = std::max(2 * static_cast<std::size_t>(b.end - b.begin), used + needed);
        PyObject* s = self.str.get();
        // On failure the object stays as it was and remains owned by `str`.
        if (PyUnicode_Resize(&s, static_cast<Py_ssize_t>(capacity)) < 0) raise_already_set();
        self.str.release();
        self.str = Ref::steal(s);
        self.point_at(used, capacity);
    }

    Ref finish() {
        const auto used = static_cast<Py_ssize_t>(cur - begin);
        if (non_ascii) return check(PyUnicode_DecodeUTF8(begin, used, "strict"));
        PyObject* s = str.release();
        if (PyUnicode_Resize(&s, used) < 0) {
            str = Ref::steal(s);
            raise_already_set();
        }
        return Ref::steal(s);
    }
};

}  // namespace detail

template <class R>
Ref json_of(const R& record) {
    detail::StrJsonBuffer buffer(4096);
    formats::write_json(record, buffer);
    return buffer.finish();
}

template <class R>
Ref yaml_of(const R& record) {
    return str_from(formats::to_yaml(record));
}

template <class R>
Ref toml_of(const R& record) {
    return str_from(formats::to_toml(record));
}

template <class R>
inline constexpr Signature kFromJson{PyClass<R>::name, "from_json", {"json"}, 1, 1};
template <class R>
inline constexpr Signature kFromYaml{PyClass<R>::name, "from_yaml", {"yaml"}, 1, 1};
template <class R>
inline constexpr Signature kFromToml{PyClass<R>::name, "from_toml", {"toml"}, 1, 1};

// Static readers: the text argument read by the given reader into a new object.
template <class R, const Signature& Sig, records::Result<R> (*Read)(std::string_view)>
PyObject* reader_method(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return guarded([&] {
        BoundArgs bound = bind_fastcall(Sig, args, nargs, kwnames);
        std::string_view text = convert_arg(Sig, 0, [&] { return text_view(bound[0]); });
        if constexpr (records::Described<R>) {
            // Members' settings go into an arena held with the record, which saves
            // an allocation and a free for each; texts and lists stay on the heap.
            auto read = [&](text::TextArena* arena) {
                const records::SettingsArenaScope reading(arena);
                return Read(text);
            };
            return wrap_shared<R>(read_in_arena<R>(read, true));
        } else {
            return wrap<R>(value_or_raise(Read(text)));
        }
    });
}

}  // namespace lbconf::python
