// Windows code pages for the RTF reader.
#pragma once

#include <cstdint>

namespace orva::text {

// The Unicode character of byte `b` in Windows code page 1254 (Turkish) or, for
// any other code page, 1252 (Western). Unassigned bytes give U+FFFD.
char32_t DecodeAnsiByte(int32_t codePage, uint8_t b);

}  // namespace orva::text
