// UTF-8 and UTF-16 conversions shared by the text readers, the database check
// and the test peers. Ill-formed input never throws: it becomes U+FFFD.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orva::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

// Appends `cp` as UTF-8; surrogates and values above U+10FFFF become U+FFFD.
void Append(std::string& out, char32_t cp);

struct Sequence {
  std::size_t length;  // at least 1 while `pos` is inside the text
  bool valid;
};

// The well-formed sequence starting at `pos`, or else its longest prefix that
// could have begun one (a stray continuation byte, an overlong form, a
// surrogate, a value beyond U+10FFFF, or a sequence cut short): the unit
// Unicode recommends replacing with one U+FFFD. `pos` must be inside `text`.
// Inline: the JSON reader calls it for every multi-byte character.
inline Sequence Scan(std::string_view text, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  if (lead < 0x80) return {1, true};
  std::size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // bounds of the first continuation byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) lo = 0xA0;  // overlong below U+0800
    if (lead == 0xED) hi = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) lo = 0x90;  // overlong below U+10000
    if (lead == 0xF4) hi = 0x8F;  // beyond U+10FFFF
  } else {
    return {1, false};
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (pos + k >= text.size()) return {k, false};
    const auto c = static_cast<unsigned char>(text[pos + k]);
    if (c < lo || c > hi) return {k, false};
    lo = 0x80;
    hi = 0xBF;
  }
  return {need + 1, true};
}

// The length of the well-formed sequence starting at `pos` (1 to 4), or 0
// when none starts there.
std::size_t SequenceLength(std::string_view text, std::size_t pos);

// The character starting at `pos`, advancing `pos` past it; an ill-formed
// unit (see Scan) gives U+FFFD.
char32_t Next(std::string_view text, std::size_t& pos);

// Bytes read as UTF-8 whatever character set their source declares (response
// bodies, file names): well-formed sequences are kept, every ill-formed unit
// (see Scan) becomes U+FFFD, so the result is always valid UTF-8.
std::string Decode(std::string_view bytes);

// UTF-8 to UTF-16, astral characters as surrogate pairs.
std::u16string ToUtf16(std::string_view text);

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string FromUtf16(std::u16string_view text);

}  // namespace orva::utf8
