/*
 * Encodes code points as UTF-8 and converts text between UTF-8 and UTF-16. Scan is the single
 * judge of well-formed UTF-8, so every function replaces the same ill-formed units. Next decodes
 * one character, Decode repairs whole byte strings, ToUtf16 goes through Next, and FromUtf16 goes
 * through Append.
 */
#include "core/utf8.h"

namespace orva::utf8 {

namespace {

bool IsSurrogate(char32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }

}  // namespace

void Append(std::string& out, char32_t cp) {
  // Replacing bad values first means the branches below only see valid scalar values, so the
  // four-byte lead byte tops out at 0xF4.
  if (IsSurrogate(cp) || cp > 0x10FFFF) cp = kReplacement;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    // Example: for U+00E9, 0xC0|(0xE9>>6) gives 0xC3 and 0x80|(0xE9&0x3F) gives 0xA9.
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::size_t SequenceLength(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return 0;
  const Sequence s = Scan(text, pos);
  return s.valid ? s.length : 0;
}

char32_t Next(std::string_view text, std::size_t& pos) {
  const Sequence s = Scan(text, pos);
  // The lead byte is read before pos moves. pos must be inside text here, as Scan requires.
  const auto lead = static_cast<unsigned char>(text[pos]);
  pos += s.length;
  if (!s.valid) return kReplacement;
  static constexpr unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  // kLeadBits holds the payload mask of a lead byte for each sequence length. The loop then shifts
  // in six bits from each continuation byte.
  char32_t cp = lead & kLeadBits[s.length];
  for (std::size_t i = pos - s.length + 1; i < pos; ++i)
    cp = (cp << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
  return cp;
}

std::string Decode(std::string_view bytes) {
  static constexpr std::string_view kReplacementText = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const Sequence seq = Scan(bytes, i);
    if (seq.valid)
      out.append(bytes.substr(i, seq.length));
    else
      out += kReplacementText;
    // An ill-formed unit still advances by its length, which is at least one byte, so the loop
    // always progresses. A three-byte sequence cut off after two bytes becomes one U+FFFD, not
    // two.
    i += seq.length;
  }
  return out;
}

std::u16string ToUtf16(std::string_view text) {
  std::u16string out;
  // No character takes more UTF-16 units than UTF-8 bytes, so this reservation is always enough.
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t cp = Next(text, pos);
    // Example: U+1F600 minus 0x10000 is 0xF600, giving the pair 0xD800+0x3D = 0xD83D and
    // 0xDC00+0x200 = 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string FromUtf16(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // A high surrogate at the end of the text, or one not followed by a low surrogate, stays
    // alone.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
      const char32_t low = text[i + 1];
      if (low >= 0xDC00 && low <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    Append(out, c);  // an unpaired surrogate becomes U+FFFD
  }
  return out;
}

}  // namespace orva::utf8
