// The `ltm virtual` grammar and reader on arbitrary text (see block_harness.hpp).
#include <cstddef>
#include <cstdint>

#include "block_harness.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::check_block_text<fuzz::VirtualKind>({reinterpret_cast<const char*>(data), size});
    return 0;
}
