#include "formats/csv.hpp"

namespace lbconf::formats::detail {

void append_csv_field(std::string& out, std::string_view value) {
    if (value.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += value;
        return;
    }
    out += '"';
    for (char c : value) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

// A line made of one empty field would read back as no field at all.
void end_csv_line(std::string& out, std::size_t line_start, std::size_t fields) {
    if (fields == 1 && out.size() == line_start) out += "\"\"";
    out += '\n';
}

}  // namespace lbconf::formats::detail
