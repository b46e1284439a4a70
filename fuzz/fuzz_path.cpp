// Object paths on arbitrary text: the input up to its first NUL byte is the path, the
// rest (when there is a NUL) a default partition.  The parts of a match are views of
// the text in their order and of the shape the pattern allows; partition, rd, port,
// address and full path agree with the parts; a full path starts with "/", names its
// partition and reads back to the same partition and name.
#include <arpa/inet.h>

#include <cstring>

#include "harness.hpp"
#include "records/path.hpp"
#include "records/service_names.hpp"
#include "text/unicode.hpp"

namespace {

using namespace fuzz;
namespace records = lbconf::records;
namespace text = lbconf::text;

bool part_chars(std::string_view s) {
    return s.find_first_of("/\\:%") == std::string_view::npos && !text::has_white_space(s);
}

bool nd_digits(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto cp = text::decode_at(s, i);
        if (!text::is_decimal_digit(cp.value)) return false;
        i += cp.size;
    }
    return !s.empty();
}

void check_path(std::string_view path, std::optional<std::string_view> fallback) {
    const auto parts = records::match_path(path);
    const auto port = records::path_port(path);
    const auto rd = records::path_rd(path);
    const auto partition = records::path_partition(path, fallback);
    const auto full = records::path_full_path(path, fallback);
    const std::string where = "path " + shown(path);

    if (!parts) {
        FUZZ_CHECK(!port && !rd, where + ": no match, yet a port or route domain");
        FUZZ_CHECK(partition == fallback, where + ": no match, yet a partition other than the default");
        return;
    }
    // The parts are views of the text, in order, without overlaps.
    const char* at = path.data();
    for (const auto& part : {parts->partition, std::optional(parts->name), parts->rd, parts->port, parts->svc}) {
        if (!part) continue;
        FUZZ_CHECK(inside(*part, path) && part->data() >= at, where + ": parts out of order or outside the text");
        at = part->data() + part->size();
    }
    FUZZ_CHECK(!(parts->port && parts->svc), where + ": both a port and a service");
    FUZZ_CHECK(!parts->name.empty(), where + ": an empty name");
    FUZZ_CHECK(!text::has_white_space(path), where + ": a match with white space");
    if (parts->partition) FUZZ_CHECK(!parts->partition->empty() && part_chars(*parts->partition),
                                     where + ": a partition with a separator");
    if (parts->rd) FUZZ_CHECK(nd_digits(*parts->rd), where + ": a route domain that is no digits");
    if (parts->port) FUZZ_CHECK(nd_digits(*parts->port), where + ": a port that is no digits");
    if (!parts->ipv6)
        for (std::size_t i = 0; i < parts->name.size();) {
            const auto end = parts->name.find('/', i);
            const auto folder = parts->name.substr(i, end == std::string_view::npos ? end : end - i);
            FUZZ_CHECK(!folder.empty() && part_chars(folder), where + ": a name part with a separator");
            if (end == std::string_view::npos) break;
            i = end + 1;
        }

    // Route domain and port: the number written, when it is ASCII and fits 16 bits;
    // a service name's port from the table.
    const auto ascii = [](std::optional<std::string_view> s) {
        return s ? text::ascii_u16(*s) : -1;
    };
    FUZZ_CHECK(rd.has_value() == (ascii(parts->rd) >= 0) && (!rd || *rd == ascii(parts->rd)),
               where + ": the route domain does not follow its digits");
    if (parts->port)
        FUZZ_CHECK(port.has_value() == (ascii(parts->port) >= 0) && (!port || *port == ascii(parts->port)),
                   where + ": the port does not follow its digits");
    else if (parts->svc)
        FUZZ_CHECK(port == records::service_port(*parts->svc), where + ": the port is not the service's");
    else
        FUZZ_CHECK(!port, where + ": a port without a port part");

    FUZZ_CHECK(partition == (parts->partition ? parts->partition : fallback),
               where + ": the partition is neither the path's nor the default");

    // The address: an IPv4 name as written; an IPv6 name canonical, so that reading it
    // again gives the same bytes and the same text.
    const auto address = records::address_of(*parts);
    if (!parts->ipv6) {
        FUZZ_CHECK(address.has_value() == records::is_ipv4_address(parts->name) &&
                       (!address || *address == parts->name),
                   where + ": the IPv4 address is not the name");
    } else {
        FUZZ_CHECK(address.has_value(), where + ": an IPv6 name without an address");
        in6_addr a{}, b{};
        char buf[INET6_ADDRSTRLEN];
        const std::string name(parts->name);
        FUZZ_CHECK(inet_pton(AF_INET6, name.c_str(), &a) == 1 && inet_pton(AF_INET6, address->c_str(), &b) == 1 &&
                       std::memcmp(&a, &b, sizeof a) == 0 && inet_ntop(AF_INET6, &b, buf, sizeof buf) &&
                       *address == buf,
                   where + ": the IPv6 address " + shown(*address) + " is not the name's canonical text");
    }

    // The full path: "/" + partition + "/" + the rest.
    FUZZ_CHECK(full.has_value() == partition.has_value(), where + ": a full path without a partition or back");
    if (!full) return;
    const std::string prefix = "/" + std::string(*partition) + "/";
    FUZZ_CHECK(full->starts_with(prefix), where + ": full path " + shown(*full) + " does not start with " +
                                              shown(prefix));
    FUZZ_CHECK(path.ends_with(std::string_view(*full).substr(prefix.size())),
               where + ": full path " + shown(*full) + " is not the path's tail");
    // A path with a partition of its own reads back to the same partition and name,
    // unless the name repeats the partition: the full path drops every leading
    // "partition/" (Common/Common/vs1 -> /Common/vs1).
    if (!parts->partition || parts->ipv6) return;
    if (parts->name == *partition || parts->name.starts_with(prefix.substr(1))) return;
    const auto again = records::match_path(*full);
    FUZZ_CHECK(again && again->partition == partition && again->name == parts->name,
               where + ": full path " + shown(*full) + " reads back to another partition or name");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = as_text(data, size);
    const auto nul = input.find('\0');
    const std::string_view path = input.substr(0, nul);
    // The Python constructor trims White_Space first; the raw text is checked too.
    check_path(path, std::nullopt);
    check_path(text::trim(path), std::nullopt);
    check_path(path, std::string_view("Common"));
    if (nul != std::string_view::npos) check_path(text::trim(path), input.substr(nul + 1));
    const auto value = records::LtmPath::from_text(path);
    FUZZ_CHECK(value.val == text::trim(path), "LtmPath::from_text does not keep the trimmed text");
    return 0;
}
