// The class `LTM`: a whole configuration.
#include "python/classes/classes.hpp"
#include "python/record_class.hpp"

namespace lbconf::python {
namespace {

using records::LTM;

// One parameter, val, and it is required.
constexpr Signature kNew{"LTM", "__new__", {"val"}, 1, 1};

// Parses the argument as a whole configuration through read_in_arena, which supplies the arena the
// reader works in; the result is a SharedValue, not a plain LTM.
SharedValue<LTM> make(const BoundArgs& a) {
    const std::string_view input = text_arg(kNew, a, 0);
    return read_in_arena<LTM>([&](text::TextArena* arena) { return records::read_configuration(input, arena); });
}

// Counts of four lists, for example "partitions: 2, virtual_servers: 5, pools: 3, snat_pools: 0".
std::string str(const LTM& l) {
    return "partitions: " + std::to_string(l.partitions.size()) +
           ", virtual_servers: " + std::to_string(l.virtual_servers.size()) +
           ", pools: " + std::to_string(l.pools.size()) + ", snat_pools: " + std::to_string(l.snat_pools.size());
}

std::string repr(const LTM& l, const std::string& address) { return "LTM at " + address + ", " + str(l); }

PyTypeObject* make_class() {
    return make_record_class<LTM, constructor<LTM, kNew, make>, str, repr>({new_default_method<LTM>()});
}

}  // namespace

// Built by make_class on the first call and kept by class_cell after that.
PyTypeObject* PyClass<LTM>::get() { return class_cell<LTM>(make_class); }

}  // namespace lbconf::python
