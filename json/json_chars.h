// Character classes shared by the JSON reader's source files. Internal to the
// catalogue library.
#pragma once

#include <array>

namespace orva::json::detail {

inline constexpr const char* kIllegal = "Unexpected token ILLEGAL";

// Bytes that a string body can copy unchanged: printable ASCII but the quote
// and the backslash. Everything else needs the careful path.
inline constexpr std::array<bool, 256> kPlain = [] {
  std::array<bool, 256> t{};
  for (int c = 0x20; c < 0x80; ++c) t[static_cast<std::size_t>(c)] = true;
  t['"'] = false;
  t['\\'] = false;
  return t;
}();

inline bool IsPlain(char c) { return kPlain[static_cast<unsigned char>(c)]; }
}  // namespace orva::json::detail
