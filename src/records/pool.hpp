// Pools, their members and the members' FQDN settings.
#pragma once

#include "records/description.hpp"
#include "records/result.hpp"

namespace lbconf::records {

struct MemberFqdn {
    Text autopopulate = "disabled";
    Text name = "none";
    friend bool operator==(const MemberFqdn&, const MemberFqdn&) = default;
};

template <>
struct Description<MemberFqdn> {
    static constexpr const char* name = "MemberFqdn";
    static constexpr auto fields = std::tuple{
        field(&MemberFqdn::autopopulate, "autopopulate", "autopopulate", never, empty),
        field(&MemberFqdn::name, "name", "name", never, empty),
    };
};

// A member's session, state, FQDN and monitor settings: nearly every member of a
// configuration has one of a few combinations, so members keep them in a Box, and a
// reading points the members with equal settings at one copy.
struct MemberSettings {
    Text session;
    Text state;
    MemberFqdn fqdn;
    Text monitor = "default";
    friend bool operator==(const MemberSettings&, const MemberSettings&) = default;
};

// Members are the most numerous records of a configuration: the two numbers sit
// together so they share one padded word (the description fixes the field order).
struct PoolMember {
    LtmPath name;
    Text destination;
    Box<MemberSettings> settings;
    std::uint16_t priority_group = 0;
    std::uint16_t ratio = 1;
    friend bool operator==(const PoolMember&, const PoolMember&) = default;
};

template <>
struct Description<PoolMember> {
    static constexpr const char* name = "PoolMember";
    using Settings = MemberSettings;
    static constexpr auto box = &PoolMember::settings;
    static constexpr auto fields = std::tuple{
        field(&PoolMember::name, "name", "name", never, required),
        field(&PoolMember::destination, "destination", "destination", blank, empty),
        field(&PoolMember::priority_group, "priority_group", "priority-group", zero, empty),
        field(in_box(&PoolMember::settings, &MemberSettings::session), "session", "session", blank, empty),
        field(in_box(&PoolMember::settings, &MemberSettings::state), "state", "state", blank, empty),
        field(in_box(&PoolMember::settings, &MemberSettings::fqdn), "fqdn", "fqdn",
              [](const MemberFqdn& f) {
                  return text::is_blank(f.autopopulate) ||
                         text::equals_ignoring_case(f.autopopulate, "disabled");
              },
              DefaultBy{[] { return MemberFqdn{}; }}),
        field(in_box(&PoolMember::settings, &MemberSettings::monitor), "monitor", "monitor",
              [](std::string_view s) {
                  return text::is_blank(s) || text::equals_ignoring_case(s, "default");
              },
              empty),
        field(&PoolMember::ratio, "ratio", "ratio", [](std::uint16_t v) { return v == 1; },
              Default<int>{1}),
    };
};

struct Pool {
    LtmPath name;
    List<PoolMember> members;
    Text monitor;
    Text description;
    std::uint16_t min_active_members = 0;
    Text lb_mode = "round-robin";
    Text partition = "Common";
    friend bool operator==(const Pool&, const Pool&) = default;
};

template <>
struct Description<Pool> {
    static constexpr const char* name = "Pool";
    static constexpr auto fields = std::tuple{
        field(&Pool::name, "name", "name", never, required),
        field(&Pool::members, "members", "members", no_items, empty),
        field(&Pool::monitor, "monitor", "monitor", blank, empty),
        field(&Pool::description, "description", "description", blank, empty),
        field(&Pool::min_active_members, "min_active_members", "min-active-members", zero, empty),
        field(&Pool::lb_mode, "lb_mode", "load-balancing-mode",
              [](std::string_view s) { return text::equals_ignoring_case(s, "round-robin"); },
              Default<const char*>{"round-robin"}),
        field(&Pool::partition, "partition", "partition",
              [](std::string_view s) { return text::equals_ignoring_case(s, "Common"); },
              Default<const char*>{"Common"})
            .write_only(),
    };
};

// The partition a pool's name is read in: the name's own partition when the name is a
// full path (it begins with "/"); else `default_partition` when given (even empty);
// else the pool's partition field, trimmed, when it is not blank; else nothing.  A
// relative name is thus relative to the pool's own partition.
std::optional<std::string_view> pool_partition(const Pool& pool,
                                               std::optional<std::string_view> default_partition) noexcept;

// full_path_in(pool_partition, name); nothing when there is no partition.
std::optional<std::string> pool_full_path(const Pool& pool, std::optional<std::string_view> default_partition);


// The IPv4 address written in a destination such as /Common/10.1.1.5%2:80, exactly
// as written; "" when the destination has no address followed by a port.
std::string_view dest_ip(std::string_view destination) noexcept;

}  // namespace lbconf::records
