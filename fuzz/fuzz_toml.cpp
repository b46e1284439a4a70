// The TOML reader of every record type on arbitrary text (see format_harness.hpp).
#include "format_harness.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::check_format_input<fuzz::Toml>(data, size);
    return 0;
}
