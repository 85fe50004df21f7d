// TVersion: a dotted version number ("2.4.0.17") as a list of signed 32-bit
// parts that compare part by part. Made from text it always has at least four
// parts (shorter versions are padded with zeros); it converts from and to text
// implicitly and defines only == and <.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orva {

struct TVersion {
  std::vector<std::int32_t> Values;

  TVersion() = default;
  // Never fails: a part that does not read as a 32-bit integer becomes 0.
  TVersion(std::string_view aVersion);  // NOLINT(google-explicit-constructor)
  TVersion(const std::string& aVersion) : TVersion(std::string_view(aVersion)) {}  // NOLINT
  TVersion(const char* aVersion) : TVersion(std::string_view(aVersion)) {}         // NOLINT

  // Parts in decimal joined by "."; no parts give "".
  operator std::string() const;  // NOLINT(google-explicit-constructor)

  int Count() const { return static_cast<int>(Values.size()); }
  // Pads to exactly four parts with zeros; four or more parts stay as they are.
  void Optimize();

  // Same number of parts, equal position by position.
  friend bool operator==(const TVersion& A, const TVersion& B) { return A.Values == B.Values; }
  // The first differing part decides; when the shorter one's parts all match,
  // the one with fewer parts is less.
  friend bool operator<(const TVersion& A, const TVersion& B);
};

// One part of a version: leading spaces, an optional sign, then decimal digits
// or hex digits after "$", "x" or "0x" (either case). Anything else, an empty
// part, or a value outside the signed 32-bit range gives 0.
std::int32_t VersionPart(std::string_view part);

}  // namespace orva
