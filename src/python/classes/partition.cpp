// The class `partition`: one `auth partition` block.
#include "python/classes/classes.hpp"
#include "python/record_class.hpp"

namespace lbconf::python {
namespace {

using records::Partition;

constexpr Signature kNew{"partition", "__new__", {"input"}, 1, 1};

// Parses the argument as one partition block inside the arena that read_in_arena supplies.
SharedValue<Partition> make(const BoundArgs& a) {
    const std::string_view input = text_arg(kNew, a, 0);
    return read_in_arena<Partition>([&](text::TextArena* arena) { return records::read_partition(input, arena); });
}

// For a partition named Common with rd 0 this gives "name=Common, rd=0".
std::string str(const Partition& p) { return "name=" + p.name.str() + ", rd=" + std::to_string(p.rd); }

std::string repr(const Partition& p, const std::string& address) {
    return "Partition: " + address + " , " + str(p) + ")";
}

PyTypeObject* make_class() {
    // The empty list adds no methods of its own.
    return make_record_class<Partition, constructor<Partition, kNew, make>, str, repr>({});
}

}  // namespace

// Made on the first call and cached by class_cell.
PyTypeObject* PyClass<records::Partition>::get() { return class_cell<records::Partition>(make_class); }

}  // namespace lbconf::python
