// The classes `Virtual`, `Profile` and `Snat`.
#include "python/classes/classes.hpp"
#include "python/record_class.hpp"

namespace lbconf::python {
namespace {

using records::Profile;
using records::Snat;
using records::Virtual;

// ---- Profile ----

constexpr Signature kProfileNew{"Profile", "__new__", {}, 0, 0};

// The context shows as Some("...") when set and as None otherwise; a profile named http with no
// context gives "name: http, context: None".
std::string profile_str(const Profile& p) {
    std::string out = "name: " + p.name.str() + ", context: ";
    if (p.context)
        out += "Some(" + text::quoted_debug(*p.context) + ")";
    else
        out += "None";
    return out;
}

std::string profile_repr(const Profile& p, const std::string& address) {
    return "Profile: " + address + ", " + profile_str(p);
}

PyTypeObject* make_profile_class() {
    // The constructor takes no arguments and returns default_record<Profile>, a profile with
    // default fields.
    return make_record_class<Profile, constructor<Profile, kProfileNew, default_record<Profile>>, profile_str,
                             profile_repr>({new_default_method<Profile>()});
}

// ---- Snat ----

constexpr Signature kSnatNew{"Snat", "__new__", {}, 0, 0};

// Both fields print as their text, so an empty one shows as nothing after its label.
std::string snat_str(const Snat& s) { return "type: " + s.type.str() + ", pool: " + s.pool.str(); }

std::string snat_repr(const Snat& s, const std::string& address) { return "Snat " + address + ", " + snat_str(s); }

PyTypeObject* make_snat_class() {
    // Like Profile, a Snat is made from defaults alone, with no argument.
    return make_record_class<Snat, constructor<Snat, kSnatNew, default_record<Snat>>, snat_str, snat_repr>(
        {new_default_method<Snat>()});
}

// ---- Virtual ----

constexpr Signature kVirtualNew{"Virtual", "__new__", {"input"}, 1, 1};

// Parses the argument as one virtual server block inside the arena that read_in_arena supplies.
SharedValue<Virtual> make_virtual(const BoundArgs& a) {
    const std::string_view input = text_arg(kVirtualNew, a, 0);
    return read_in_arena<Virtual>([&](text::TextArena* arena) { return records::read_virtual(input, arena); });
}

std::string virtual_str(const Virtual& v) { return "VS: " + v.name.val.str() + " , destination: " + v.destination.val.str(); }

// Differs from str by the address and a "name:" label before the name.
std::string virtual_repr(const Virtual& v, const std::string& address) {
    return "VS: " + address + ", name: " + v.name.val.str() + " , destination: " + v.destination.val.str();
}

PyTypeObject* make_virtual_class() {
    return make_record_class<Virtual, constructor<Virtual, kVirtualNew, make_virtual>, virtual_str, virtual_repr>(
        {new_default_method<Virtual>()});
}

}  // namespace

// Each class is made on first use and cached by class_cell.
PyTypeObject* PyClass<Profile>::get() { return class_cell<Profile>(make_profile_class); }
PyTypeObject* PyClass<Snat>::get() { return class_cell<Snat>(make_snat_class); }
PyTypeObject* PyClass<Virtual>::get() { return class_cell<Virtual>(make_virtual_class); }

}  // namespace lbconf::python
