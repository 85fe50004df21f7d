/*
 * Finds the closest known name for "did you mean" hints. It scores each candidate with an
 * optimal-string-alignment distance over lower-cased ASCII copies of both names.
 */
#include "core/nearest_name.h"

#include <algorithm>

#include "core/ascii.h"

namespace orva {

size_t NameDistance(const std::string& a, const std::string& b) {
  const std::string x = ascii::ToLower(a), y = ascii::ToLower(b);
  // d[i][j] is the distance between the first i letters of x and the first j letters of y. Row 0
  // and column 0 count only insertions or deletions.
  std::vector<std::vector<size_t>> d(x.size() + 1, std::vector<size_t>(y.size() + 1));
  for (size_t i = 0; i <= x.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= y.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= x.size(); ++i)
    for (size_t j = 1; j <= y.size(); ++j) {
      d[i][j] = std::min(
          {d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (x[i - 1] == y[j - 1] ? 0 : 1)});
      // Swapping two neighbouring letters costs one edit, so "form" to "from" is 1, not 2.
      if (i > 1 && j > 1 && x[i - 1] == y[j - 2] && x[i - 2] == y[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[x.size()][y.size()];
}

std::string NearestName(const std::string& name, const std::vector<std::string>& known) {
  const std::string* best = nullptr;
  size_t bestDistance = 0;
  for (const std::string& candidate : known) {
    const size_t d = NameDistance(name, candidate);
    // A strict < keeps the first candidate among equally near ties.
    if (best == nullptr || d < bestDistance) best = &candidate, bestDistance = d;
  }
  // A 9-letter best match allows 3 edits (9/3), while a 5-letter one still allows 2.
  if (best == nullptr || bestDistance > std::max<size_t>(2, best->size() / 3)) return "";
  return *best;
}

}  // namespace orva
