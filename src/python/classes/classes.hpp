// The Python classes of the records; each is created on first use.
#pragma once

#include "python/class_protocol.hpp"
#include "records/ltm.hpp"

namespace lbconf::python {

#define LBCONF_DECLARE_CLASS(Type, Name)             \
    template <>                                      \
    struct PyClass<records::Type> {                      \
        static constexpr const char* name = Name;    \
        static PyTypeObject* get();                  \
    }

LBCONF_DECLARE_CLASS(LTM, "LTM");
LBCONF_DECLARE_CLASS(Partition, "partition");
LBCONF_DECLARE_CLASS(PoolMember, "PoolMember");
LBCONF_DECLARE_CLASS(MemberFqdn, "MemberFqdn");
LBCONF_DECLARE_CLASS(Pool, "Pool");
LBCONF_DECLARE_CLASS(Virtual, "Virtual");
LBCONF_DECLARE_CLASS(Snat, "Snat");
LBCONF_DECLARE_CLASS(SnatPool, "SnatPool");
LBCONF_DECLARE_CLASS(Profile, "Profile");
LBCONF_DECLARE_CLASS(LtmPath, "LtmPath");

#undef LBCONF_DECLARE_CLASS

// A full path as a str; a RuntimeError when no partition could be found for it.
inline Ref full_path_or_raise(const std::optional<std::string>& full) {
    if (!full) raise(PyExc_RuntimeError, "Invalid partition name!");
    return str_from(*full);
}

// The full path of a path text with an optional default partition.
inline Ref full_path_of(std::string_view path, std::optional<std::string_view> default_partition) {
    return full_path_or_raise(records::path_full_path(path, default_partition));
}

}  // namespace lbconf::python
