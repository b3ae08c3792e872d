// Image bytes for loads: they differ from block to block and word to word, so a block written
// to the wrong place, twice or not at all shows. The same seed gives the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testsupport {

std::vector<uint8_t> Pattern(size_t length, uint32_t seed = 1);

}  // namespace testsupport
