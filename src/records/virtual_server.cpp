/*
 * Text setters for a virtual server's paths; only the name setter also rewrites partition, which
 * becomes empty when the trimmed name has none.
 */
#include "records/virtual_server.hpp"

namespace lbconf::records {

void set_virtual_name(Virtual& v, std::string_view text) {
    v.name = LtmPath::from_text(text);
    v.partition = path_partition(v.name.val).value_or("");
}

void set_virtual_destination(Virtual& v, std::string_view text) { v.destination = LtmPath::from_text(text); }

void set_virtual_pool(Virtual& v, std::string_view text) { v.pool = LtmPath::from_text(text); }


}  // namespace lbconf::records
