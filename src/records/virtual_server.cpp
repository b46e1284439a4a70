#include "records/virtual_server.hpp"

namespace lbconf::records {

VirtualSettings* VirtualSettings::make_in(const VirtualSettings& s, text::TextArena& arena) {
    auto keep = [&](const Text& t) { return Text::in_arena(t.view(), &arena); };
    return new (arena.allocate_aligned(sizeof(VirtualSettings)))
        VirtualSettings{keep(s.ip_protocol), keep(s.mask), keep(s.translate_address), keep(s.translate_port)};
}

void set_virtual_name(Virtual& v, std::string_view text) {
    v.name = LtmPath::from_text(text);
    v.partition = path_partition(v.name.val).value_or("");
}

void set_virtual_destination(Virtual& v, std::string_view text) { v.destination = LtmPath::from_text(text); }

void set_virtual_pool(Virtual& v, std::string_view text) { v.pool = LtmPath::from_text(text); }


}  // namespace lbconf::records
