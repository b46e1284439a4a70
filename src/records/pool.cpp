/*
 * Works out a pool's partition and full path from its name, and picks the IPv4 address out of a
 * member destination with a hand-written scan rather than the path pattern; pool_full_path rests
 * on pool_partition.
 */
#include "records/pool.hpp"

namespace lbconf::records {
namespace {


constexpr bool is_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
constexpr bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<std::string_view> pool_partition(const Pool& pool,
                                               std::optional<std::string_view> default_partition) noexcept {
    std::string_view name = pool.name.val;
    if (name.starts_with('/')) {
        // A leading "/" is not enough on its own: "/Tenant/web" yields Tenant, but "/web" has no
        // partition part, so it falls through to the default.
        if (auto own = path_partition(name)) return own;
    }
    if (default_partition) return default_partition;
    if (!text::is_blank(pool.partition)) return text::trim(pool.partition);
    return std::nullopt;
}

std::optional<std::string> pool_full_path(const Pool& pool, std::optional<std::string_view> default_partition) {
    auto partition = pool_partition(pool, default_partition);
    if (!partition) return std::nullopt;
    return full_path_in(*partition, pool.name.val);
}

std::string_view dest_ip(std::string_view s) noexcept {
    std::size_t i = 0;
    auto skip_space = [&] {
        while (i < s.size() && is_space(s[i])) ++i;
    };
    auto digits = [&] {
        std::size_t from = i;
        while (i < s.size() && is_digit(s[i])) ++i;
        return i > from;
    };
    skip_space();
    // Optional partition prefix: "/"*, then a run without "/", ":" and "%", then "/".
    std::size_t j = i;
    while (j < s.size() && s[j] == '/') ++j;
    std::size_t run = j;
    while (run < s.size() && s[run] != '/' && s[run] != ':' && s[run] != '%') ++run;
    if (run > j && run < s.size() && s[run] == '/') i = run + 1;
    skip_space();
    std::size_t start = i;
    for (int octet = 0; octet < 4; ++octet) {
        if (octet > 0) {
            if (i >= s.size() || s[i] != '.') return {};
            ++i;
        }
        if (!digits()) return {};
    }
    std::string_view address = s.substr(start, i - start);
    skip_space();
    if (i < s.size() && s[i] == '%') {
        ++i;
        if (!digits()) return {};
    }
    if (i >= s.size() || s[i] != ':') return {};
    ++i;
    if (i >= s.size() || is_space(s[i])) return {};
    return address;
}

}  // namespace lbconf::records
