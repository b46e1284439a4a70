// Object paths such as /Common/10.0.0.1%2:443: an optional partition, a name, an
// optional route domain after "%" and an optional port or service after ":".  The
// name may hold folders (/Tenant/App/web: partition Tenant, name App/web).
//
// A path stores only its text; every part is derived on demand by matching the
// whole text against one fixed pattern:
//   ^(?:/?(?P<partition>C+?)/)?(?:/?(?P<name>C+(?:/C+)*))(?:%(?P<rd>\d+):?)?(?::?(?:(?P<port>\d+)|(?P<svc>\S+)))?$
// where C is any character but "/", "\", ":", "%" and White_Space, \d any Nd digit and
// \s exactly White_Space, with leftmost-first (backtracking) choices.
//
// IPv6 addresses are written with a "." before the port (/Common/2001:db8::5%2.80).
// When the text after the partition and the name's optional "/" is such an address
// (as inet_pton reads it), optionally followed by "%" and route-domain digits and then
// by "." and port digits or a service name, that reading wins: the address is the
// name.  A text that is an address as a whole has no port (::ffff:10.0.0.1); else the
// port follows the last "." (::ffff:10.0.0.1.80).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text/compact_text.hpp"

namespace lbconf::records {

// The groups of a successful match; absent groups are empty optionals.
struct PathParts {
    std::optional<std::string_view> partition;
    std::string_view name;
    std::optional<std::string_view> rd;
    std::optional<std::string_view> port;
    std::optional<std::string_view> svc;
    bool ipv6 = false;  // the name is an IPv6 address read in the address form
};

// Matches the whole text against the object-path pattern.
std::optional<PathParts> match_path(std::string_view text) noexcept;

// The operations below work on any text, so block conversions can use them before
// a path value exists.

// The partition part, else `fallback`.
std::optional<std::string_view> path_partition(
    std::string_view text, std::optional<std::string_view> fallback = std::nullopt) noexcept;

// Route domain: ASCII digits only, at most 65535, else nothing.
std::optional<std::uint16_t> path_rd(std::string_view text) noexcept;

// Port number, or the port of the service name (65535 for an unknown name).
std::optional<std::uint16_t> path_port(std::string_view text) noexcept;

// The name as an address: an IPv4 name as written, an IPv6 name in canonical text
// (lowercase and compressed, as inet_ntop writes it); nothing for other names.
std::optional<std::string> address_of(const PathParts& parts);

// Whether the text is a dotted-decimal IPv4 address: four numbers 0-255 without
// signs or leading zeros.
bool is_ipv4_address(std::string_view text) noexcept;

// "/" + partition + "/" + the text with its leading "/" and then every leading
// "partition/" removed.
std::string full_path_in(std::string_view partition, std::string_view text);

// full_path_in the path's partition, else `fallback`; nothing when there is neither.
std::optional<std::string> path_full_path(
    std::string_view text, std::optional<std::string_view> fallback = std::nullopt);

// The path value held by records and by the Python class.
struct LtmPath {
    text::Text val;

    // The text with leading and trailing White_Space removed (configuration text,
    // Python constructors and setters that take text).
    static LtmPath from_text(std::string_view text);

    friend bool operator==(const LtmPath&, const LtmPath&) = default;
};

}  // namespace lbconf::records
