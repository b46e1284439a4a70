// The fixed table from service names to port numbers used by object paths.
#pragma once

#include <cstdint>
#include <string_view>

namespace lbconf::records {

// Port of a registered service name, compared byte for byte (case-sensitive, no
// trimming); 65535 when the name is not registered.  The table is built on the
// first call and then only read.
std::uint16_t service_port(std::string_view name) noexcept;

inline constexpr std::uint16_t kUnknownServicePort = 65535;

}  // namespace lbconf::records
