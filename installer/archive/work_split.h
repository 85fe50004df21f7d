// Sharing an archive's files out among the threads that unpack it, balanced
// by size so that a few large files do not keep one thread busy while the
// others idle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orva::archive {

// What writing one file costs beyond its bytes (creating, flushing and naming
// it), counted as this many bytes of content.
inline constexpr uint64_t kFileCost = 16 << 10;

// For each of `workers` (at least 1) workers, the positions in `sizes` it
// writes, in increasing order. The largest file is given out first, each to
// the worker with the least work so far (ties to the lowest worker).
std::vector<std::vector<size_t>> SplitBySize(const std::vector<uint64_t>& sizes, size_t workers);

}  // namespace orva::archive
