/*
 * Turns dotted version text into a list of signed 32-bit parts, turns it back into text, and
 * orders two such lists. The constructor splits the text on dots, reads each piece with
 * VersionPart and then calls Optimize. Text output and both comparisons read only Values.
 */
#include "catalogue/version.h"

#include <algorithm>
#include <limits>

#include "catalogue/array_utils.h"

namespace orva {

std::int32_t VersionPart(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  unsigned base = 10;
  if (i < s.size() && (s[i] == '$' || s[i] == 'x' || s[i] == 'X')) {
    base = 16;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // An empty part, or one that holds only spaces, a sign or a hex prefix, reaches the end here and
  // reads as 0.
  if (i == s.size()) return 0;
  // Magnitude limit: INT32_MAX, or one more for a negative value.
  const std::int64_t limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + negative;
  std::int64_t value = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return 0;
    }
    // The value is held in 64 bits and checked after every digit, so it never overflows.
    // "-2147483648" reaches the limit 2147483648 exactly and passes, while "2147483648" exceeds
    // 2147483647 and gives 0.
    value = value * base + digit;
    if (value > limit) return 0;
  }
  return static_cast<std::int32_t>(negative ? -value : value);
}

TVersion::TVersion(std::string_view aVersion) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i < aVersion.size(); ++i) {
    if (aVersion[i] == '.') {
      parts.push_back(aVersion.substr(start, i - start));
      start = i + 1;
    }
  }
  // A trailing dot adds no part, but "1..2" and ".5" each contain an empty part, which reads as 0.
  if (start < aVersion.size()) parts.push_back(aVersion.substr(start));
  Values = TArray::Map(parts, [](std::string_view part) { return VersionPart(part); });
  Optimize();
}

TVersion::operator std::string() const {
  std::string text;
  for (std::size_t i = 0; i < Values.size(); ++i) {
    if (i != 0) text += '.';
    text += std::to_string(Values[i]);
  }
  return text;
}

void TVersion::Optimize() {
  if (Count() < 4) TArray::Fill<std::int32_t>(Values, 4, 0, Count() - 1);
}

bool operator<(const TVersion& A, const TVersion& B) {
  const std::size_t n = std::min(A.Values.size(), B.Values.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (A.Values[i] != B.Values[i]) return A.Values[i] < B.Values[i];
  }
  // Example: {1,2,0,0} < {1,2,0,0,1}, because all four shared parts match and the first list has
  // fewer parts.
  return A.Values.size() < B.Values.size();
}

}  // namespace orva
