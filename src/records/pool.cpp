#include "records/pool.hpp"

namespace lbconf::records {
namespace {

Result<PoolMember> member_from_block(const grammar::PoolMemberBlock& block) {
    auto parts = match_path(block.name);
    if (!parts) return Failed{"pool member path " + text::quoted_debug(block.name) + " has no name part"};
    // The member's name is its path from the name part on, so members that differ
    // only in route domain or port stay apart (10.0.0.1:8080, 10.0.0.1:8443).
    std::string_view name = block.name.substr(static_cast<std::size_t>(parts->name.data() - block.name.data()));
    PoolMember m;
    m.name = LtmPath::from_text(name);
    m.destination = Text(block.address.empty() ? block.fqdn_name : block.address);
    m.priority_group = block.priority_group;
    m.session = Text(block.session);
    m.state = Text(block.state);
    m.fqdn = MemberFqdn{Text(block.fqdn_autopopulate), Text(block.fqdn_name)};
    m.monitor = Text(block.monitor);
    m.ratio = block.ratio;
    return m;
}

constexpr bool is_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
constexpr bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

}  // namespace

Result<Pool> pool_from_block(const grammar::PoolBlock& block) {
    auto parts = match_path(block.name);
    if (!parts) return Failed{"pool path " + text::quoted_debug(block.name) + " has no name part"};
    Pool pool;
    pool.name = LtmPath::from_text(parts->name);
    pool.partition = Text(parts->partition.value_or("Common"));
    pool.monitor = Text(block.monitor);
    pool.description = Text(block.description);
    pool.min_active_members = block.min_active_members;
    pool.lb_mode = Text(block.load_balancing_mode);
    pool.members.reserve(block.members.size());
    for (const auto& member : block.members) {
        Result<PoolMember> m = member_from_block(member);
        if (!m.ok()) return Failed{m.error()};
        pool.members.push_back(std::move(m).value());
    }
    return pool;
}

std::optional<std::string_view> pool_partition(const Pool& pool,
                                               std::optional<std::string_view> default_partition) noexcept {
    std::string_view name = pool.name.val;
    if (name.starts_with('/')) {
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
