// The class `SnatPool`: one `ltm snatpool` block.
#include "ltm/classes.hpp"
#include "record_class.hpp"

namespace lbconf::py {
namespace {

using ltm::SnatPool;

// One parameter, "input", which is also required, so calling with none raises the missing-argument
// error and calling with two raises too-many.
constexpr Signature kNew{"SnatPool", "__new__", {"input"}, 1, 1};

// text_arg refuses a non-text input with a TypeError naming 'input'.
SnatPool make(const Bound& a) { return take(ltm::read_snat_pool(text_arg(kNew, a, 0))); }

std::string str(const SnatPool& s) { return s.name.val.str(); }

// The address is that of the value inside the object.
std::string repr(const SnatPool& s, const std::string& address) { return "SnatPool " + address + ", " + s.name.val.str(); }

PyTypeObject* make_class() {
    return make_record_class<SnatPool, constructor<SnatPool, kNew, make>, str, repr>(
        {new_default_method<SnatPool>()});
}

}  // namespace

// The class object is made on the first call and cached by class_cell after that.
PyTypeObject* PyClass<ltm::SnatPool>::get() { return class_cell<ltm::SnatPool>(make_class); }

}  // namespace lbconf::py
