#include "api/utf8_text.h"

#include <cstdint>

namespace orva::api {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct Sequence {
  size_t length;  // bytes consumed
  bool valid;
};

// The well-formed sequence starting at s[i], or else its maximal ill-formed
// prefix, which becomes a single U+FFFD (Unicode's recommended practice).
Sequence NextSequence(std::string_view s, size_t i) {
  const auto c = static_cast<uint8_t>(s[i]);
  if (c < 0x80) return {1, true};
  size_t need = 0;
  uint8_t lo = 0x80, hi = 0xBF;  // bounds of the first continuation byte
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return {1, false};
  }
  for (size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return {k, false};
    const auto b = static_cast<uint8_t>(s[i + k]);
    if (b < lo || b > hi) return {k, false};
    lo = 0x80;
    hi = 0xBF;
  }
  return {need + 1, true};
}

}  // namespace

std::string DecodeUtf8(std::string_view Bytes) {
  std::string out;
  out.reserve(Bytes.size());
  size_t i = 0;
  while (i < Bytes.size()) {
    const Sequence seq = NextSequence(Bytes, i);
    if (seq.valid)
      out.append(Bytes.substr(i, seq.length));
    else
      out += kReplacement;
    i += seq.length;
  }
  return out;
}

}  // namespace orva::api
