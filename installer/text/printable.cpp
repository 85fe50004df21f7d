/*
 * Copies text byte by byte, leaving out C0 bytes, DEL, and the two-byte UTF-8 forms of C1
 * characters.
 */
#include "installer/text/printable.h"

namespace orva::text {

std::string WithoutControlCharacters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) continue;
    // U+0080 to U+009F are C2 80 to C2 9F.
    if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // Both bytes of the C1 character are skipped; a lone C2 at the end is kept.
      ++i;
      continue;
    }
    out += text[i];
  }
  return out;
}

}  // namespace orva::text
