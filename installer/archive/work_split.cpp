#include "installer/archive/work_split.h"

#include <algorithm>
#include <functional>
#include <numeric>
#include <queue>
#include <utility>

namespace orva::archive {

std::vector<std::vector<size_t>> SplitBySize(const std::vector<uint64_t>& sizes, size_t workers) {
  workers = std::max<size_t>(workers, 1);
  std::vector<size_t> order(sizes.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return sizes[a] > sizes[b]; });
  // (work so far, worker): the least loaded, then the lowest, on top.
  using Load = std::pair<uint64_t, size_t>;
  std::priority_queue<Load, std::vector<Load>, std::greater<>> loads;
  for (size_t w = 0; w < workers; ++w) loads.emplace(0, w);
  std::vector<std::vector<size_t>> split(workers);
  for (const size_t position : order) {
    auto [load, worker] = loads.top();
    loads.pop();
    split[worker].push_back(position);
    const uint64_t cost = sizes[position] + kFileCost;
    loads.emplace(cost > UINT64_MAX - load ? UINT64_MAX : load + cost, worker);
  }
  // In archive order, each worker reads the archive front to back.
  for (auto& positions : split) std::sort(positions.begin(), positions.end());
  return split;
}

}  // namespace orva::archive
