// Virtual servers with their profiles and source-address-translation settings.
#pragma once

#include "records/description.hpp"

namespace lbconf::records {

struct Profile {
    Text name;
    // An empty optional and an empty text differ here; the description tests this field with
    // absent, not blank.
    std::optional<Text> context;
    friend bool operator==(const Profile&, const Profile&) = default;
};

template <>
struct Description<Profile> {
    static constexpr const char* name = "Profile";
    static constexpr auto fields = std::tuple{
        field(&Profile::name, "name", "name", never, required),
        field(&Profile::context, "context", "context", absent, empty),
    };
};

// Its description exposes type as type_ over the configuration word type; the Virtual description
// counts it as unset only when both texts are blank.
struct Snat {
    Text type;
    Text pool;
    friend bool operator==(const Snat&, const Snat&) = default;
};

template <>
struct Description<Snat> {
    static constexpr const char* name = "Snat";
    static constexpr auto fields = std::tuple{
        field(&Snat::type, "type_", "type", never, required),
        field(&Snat::pool, "pool", "pool", blank, empty),
    };
};

// A virtual server's protocol, mask and translation settings: nearly all virtual
// servers of a configuration share one of a few combinations, so they keep them in
// a Box (see MemberSettings).
struct VirtualSettings {
    Text ip_protocol;
    Text mask;
    Text translate_address;
    Text translate_port;
    friend bool operator==(const VirtualSettings&, const VirtualSettings&) = default;
};

// The description below orders fields its own way (ip_protocol before creation_time, mask after
// profiles), independent of the member order here.
struct Virtual {
    // Required, and, like destination and pool, trimmed when set from text.
    LtmPath name;
    LtmPath destination;
    Text description;
    // Kept in step with name only by set_virtual_name; assigning name directly leaves this field
    // as it was.
    Text partition;
    std::optional<Text> creation_time;
    std::optional<Text> last_modified_time;
    List<Profile> profiles;
    // Tested with blank_path rather than blank, since it is a path and not a text.
    LtmPath pool;
    Snat snat;
    // The four settings are reached only through the in_box fields of the description.
    Box<VirtualSettings> settings;
    List<Text> vlans;
    Text source;
    List<Text> rules;
    List<Policy> policies;
    std::optional<Text> fw_enforced_policy;
    List<Text> security_log_profiles;
    // The flags sit together so they share one padded word.
    bool vlans_enabled = false;
    bool disabled = false;
    friend bool operator==(const Virtual&, const Virtual&) = default;
};

// The name takes text and re-derives the partition from it; destination and pool
// take text too.  All three trim surrounding white space.
void set_virtual_name(Virtual& v, std::string_view text);
// Each of these two replaces only its own field, with the text trimmed by LtmPath::from_text.
void set_virtual_destination(Virtual& v, std::string_view text);
void set_virtual_pool(Virtual& v, std::string_view text);

template <>
struct Description<Virtual> {
    static constexpr const char* name = "Virtual";
    using Settings = VirtualSettings;
    // Names the member holding the shared settings, as Description<PoolMember> does for its own
    // Box.
    static constexpr auto box = &Virtual::settings;
    // name, destination and pool carry text setters, so setting the name from text also refreshes
    // partition; translate_address, translate_port, vlans_enabled, fw_enforced_policy and
    // security_log_profiles keep underscores in their configuration names where the others use
    // hyphens.
    static constexpr auto fields = std::tuple{
        field(&Virtual::name, "name", "name", never, required).text_setter(set_virtual_name),
        field(&Virtual::destination, "destination", "destination", never, required)
            .text_setter(set_virtual_destination),
        field(&Virtual::description, "description", "description", blank, empty),
        field(&Virtual::partition, "partition", "partition", blank, empty),
        field(in_box(&Virtual::settings, &VirtualSettings::ip_protocol), "ip_protocol", "ip-protocol", never,
              required),
        field(&Virtual::creation_time, "creation_time", "creation-time", absent, empty),
        field(&Virtual::last_modified_time, "last_modified_time", "last-modified-time", absent, empty),
        field(&Virtual::profiles, "profiles", "profiles", no_items, empty),
        field(in_box(&Virtual::settings, &VirtualSettings::mask), "mask", "mask", never, required),
        field(&Virtual::pool, "pool", "pool", blank_path, empty).text_setter(set_virtual_pool),
        field(&Virtual::snat, "snat", "source-address-translation",
              [](const Snat& s) { return text::is_blank(s.type) && text::is_blank(s.pool); }, empty),
        field(in_box(&Virtual::settings, &VirtualSettings::translate_address), "translate_address",
              "translate_address", never, empty),
        field(in_box(&Virtual::settings, &VirtualSettings::translate_port), "translate_port", "translate_port",
              never, empty),
        field(&Virtual::vlans, "vlans", "vlans", no_items, empty),
        field(&Virtual::vlans_enabled, "vlans_enabled", "vlans_enabled", is_false, empty),
        field(&Virtual::source, "source", "source", never, empty),
        field(&Virtual::disabled, "disabled", "disabled", is_false, empty),
        field(&Virtual::rules, "rules", "rules", no_items, empty),
        field(&Virtual::policies, "policies", "policies", no_items, empty),
        field(&Virtual::fw_enforced_policy, "fw_enforced_policy", "fw_enforced_policy", absent, empty),
        field(&Virtual::security_log_profiles, "security_log_profiles", "security_log_profiles",
              no_items, empty),
    };
};


}  // namespace lbconf::records
