// The class `SnatPool`: one `ltm snatpool` block.
#include "python/classes/classes.hpp"
#include "python/record_class.hpp"

namespace lbconf::python {
namespace {

using records::SnatPool;

constexpr Signature kNew{"SnatPool", "__new__", {"input"}, 1, 1};

// Parses the argument as one snatpool block inside the arena that read_in_arena supplies.
SharedValue<SnatPool> make(const BoundArgs& a) {
    const std::string_view input = text_arg(kNew, a, 0);
    return read_in_arena<SnatPool>([&](text::TextArena* arena) { return records::read_snat_pool(input, arena); });
}

// str is the name path's text; repr puts the address in front of it.
std::string str(const SnatPool& s) { return s.name.val.str(); }

std::string repr(const SnatPool& s, const std::string& address) { return "SnatPool " + address + ", " + s.name.val.str(); }

PyTypeObject* make_class() {
    // Adds only the default-making method.
    return make_record_class<SnatPool, constructor<SnatPool, kNew, make>, str, repr>(
        {new_default_method<SnatPool>()});
}

}  // namespace

// Made on first use and cached by class_cell.
PyTypeObject* PyClass<records::SnatPool>::get() { return class_cell<records::SnatPool>(make_class); }

}  // namespace lbconf::python
