// The classes `Pool`, `PoolMember` and `MemberFqdn`.
#include "python/classes/classes.hpp"
#include "python/record_class.hpp"

namespace lbconf::python {
namespace {

using records::MemberFqdn;
using records::Pool;
using records::PoolMember;

// ---- MemberFqdn ----

constexpr Signature kFqdnNew{"MemberFqdn", "__new__", {"name"}, 1, 1};

// The first field is fixed to "disabled"; only the name comes from the argument.
MemberFqdn make_fqdn(const BoundArgs& a) { return {"disabled", records::Text(text_arg(kFqdnNew, a, 0))}; }

std::string fqdn_str(const MemberFqdn& f) { return f.name.str(); }

std::string fqdn_repr(const MemberFqdn& f, const std::string& address) {
    return "MemberFqdn: " + address + ",  " + f.name.str();
}

PyTypeObject* make_fqdn_class() {
    return make_record_class<MemberFqdn, constructor<MemberFqdn, kFqdnNew, make_fqdn>, fqdn_str, fqdn_repr>({});
}

// ---- PoolMember ----

constexpr Signature kMemberNew{"PoolMember", "__new__", {"name"}, 1, 1};

// Only the name is set, from the path text; every other field keeps its default.
PoolMember make_member(const BoundArgs& a) {
    PoolMember m;
    m.name = records::LtmPath::from_text(text_arg(kMemberNew, a, 0));
    return m;
}

std::string member_str(const PoolMember& m) { return m.name.val.str(); }

std::string member_repr(const PoolMember& m, const std::string& address) {
    return "PoolMember: " + address + ",  " + m.name.val.str();
}

// The destination's IP part as a str, as records::dest_ip extracts it.
Ref get_dest_ip(const PoolMember& m) { return str_from(records::dest_ip(m.destination)); }

PyTypeObject* make_member_class() {
    // Adds the default-making method and get_dest_ip.
    return make_record_class<PoolMember, constructor<PoolMember, kMemberNew, make_member>, member_str, member_repr>({
        new_default_method<PoolMember>(),
        {"get_dest_ip", method_noargs<PoolMember, get_dest_ip>, METH_NOARGS, "get_dest_ip($self)\n--\n\n"},
    });
}

// ---- Pool ----

constexpr Signature kPoolNew{"Pool", "__new__", {"input"}, 1, 1};
// Both take one optional default_partition, which is None when omitted.
constexpr Signature kGetFullPath{"Pool", "get_full_path", {"default_partition"}, 1, 0};
constexpr Signature kGetPartition{"Pool", "get_partition", {"default_partition"}, 1, 0};

// Parses the argument as one pool block inside the arena that read_in_arena supplies.
SharedValue<Pool> make_pool(const BoundArgs& a) {
    const std::string_view input = text_arg(kPoolNew, a, 0);
    return read_in_arena<Pool>([&](text::TextArena* arena) { return records::read_pool(input, arena); });
}

// str and repr both show the pool's name path; repr adds the object address.
std::string pool_str(const Pool& p) { return p.name.val.str(); }

std::string pool_repr(const Pool& p, const std::string& address) { return "Pool: " + address + ",  " + p.name.val.str(); }

// Falls back to "Common" when pool_partition finds none, so this never returns None: a pool with
// no partition and no default gives "Common".
Ref get_partition(const Pool& p, const BoundArgs& a) {
    return str_from(records::pool_partition(p, optional_text_arg(kGetPartition, a, 0)).value_or("Common"));
}

// Unlike get_partition there is no fallback: a partition that cannot be resolved raises
// RuntimeError.
Ref get_full_path(const Pool& p, const BoundArgs& a) {
    return full_path_or_raise(records::pool_full_path(p, optional_text_arg(kGetFullPath, a, 0)));
}

PyTypeObject* make_pool_class() {
    return make_record_class<Pool, constructor<Pool, kPoolNew, make_pool>, pool_str, pool_repr>({
        {"get_full_path", as_method(method_fastcall<Pool, kGetFullPath, get_full_path>),
         METH_FASTCALL | METH_KEYWORDS, "get_full_path($self, default_partition=None)\n--\n\n"},
        {"get_partition", as_method(method_fastcall<Pool, kGetPartition, get_partition>),
         METH_FASTCALL | METH_KEYWORDS, "get_partition($self, default_partition=None)\n--\n\n"},
    });
}

}  // namespace

// Each of the three classes is made on its first use and cached by class_cell.
PyTypeObject* PyClass<MemberFqdn>::get() { return class_cell<MemberFqdn>(make_fqdn_class); }
PyTypeObject* PyClass<PoolMember>::get() { return class_cell<PoolMember>(make_member_class); }
PyTypeObject* PyClass<Pool>::get() { return class_cell<Pool>(make_pool_class); }

}  // namespace lbconf::python
