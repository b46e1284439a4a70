// The Python class LtmPath over the object-path value.
#pragma once

#include "class_protocol.hpp"
#include "entities/lbx/ltm/ltm_path.hpp"

namespace lbconf::py {

template <>
struct PyClass<ltm::LtmPath> {
    static constexpr const char* name = "LtmPath";
    static PyTypeObject* get();
};

}  // namespace lbconf::py
