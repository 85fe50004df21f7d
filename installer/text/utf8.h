// UTF-8 and Windows code page helpers for the RTF reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orva::text {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Appends `cp` as UTF-8; surrogates and values above U+10FFFF become U+FFFD.
void AppendUtf8(std::string& out, char32_t cp);

// The length of the well-formed UTF-8 sequence starting at `pos` (1 to 4), or 0
// when the bytes there are not one (stray continuation byte, overlong form,
// surrogate, beyond U+10FFFF, or cut off by the end of `text`).
size_t Utf8SequenceLength(std::string_view text, size_t pos);

// The Unicode character of byte `b` in Windows code page 1254 (Turkish) or, for
// any other code page, 1252 (Western). Unassigned bytes give U+FFFD.
char32_t DecodeAnsiByte(int32_t codePage, uint8_t b);

}  // namespace orva::text
