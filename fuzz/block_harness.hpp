// One block grammar on arbitrary text.  Any bytes: no crash, every position and view
// inside the input, a failure that carries its message, and the block reader (the
// record layer) agreeing with the grammar.  Well-formed UTF-8 (all the Python
// binding passes): the block read through its constructor is the block the scan of
// the same text finds first, and the record survives every format's round trip.
// Instantiated once, in block_harness.cpp, for the four kinds of blocks.hpp.
#pragma once

#include <string_view>

namespace fuzz {

struct PartitionKind;
struct SnatPoolKind;
struct PoolKind;
struct VirtualKind;

template <class K>
void check_block_text(std::string_view input);

}  // namespace fuzz
