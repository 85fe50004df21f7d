// Reader::DecodeSlow: string bodies that need more than copying (escapes,
// control characters, multi-byte and malformed UTF-8).
#include <string>

#include "catalogue/json_chars.h"
#include "catalogue/json_reader.h"

namespace orva::json {

using detail::IsPlain;
using detail::kIllegal;

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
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

constexpr char32_t kReplacement = 0xFFFD;
}  // namespace

// Continues a string body from p_ into `out`, up to and including the closing
// quote: escapes, control characters and multi-byte UTF-8.
void Reader::DecodeSlow(std::string& out) {
  auto hex4 = [&](const char* esc) {
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
      if (p_ == end_) FailEnd();
      const int h = HexValue(*p_);
      if (h < 0) Fail(kIllegal, esc);
      v = v * 16 + static_cast<unsigned>(h);
      ++p_;
    }
    return static_cast<char32_t>(v);
  };
  while (p_ < end_) {
    const auto c = static_cast<unsigned char>(*p_);
    if (IsPlain(*p_)) {
      const char* run = p_;
      while (p_ < end_ && IsPlain(*p_)) ++p_;
      out.append(run, p_);
    } else if (c == '"') {
      ++p_;
      return;
    } else if (c == '\\') {
      const char* esc = p_++;
      if (p_ == end_) FailEnd();
      switch (*p_++) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          char32_t cp = hex4(esc);
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            // A high surrogate counts only with a low one escaped right after it.
            if (end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u') {
              const char* save = p_;
              const char* esc2 = p_;
              p_ += 2;
              const char32_t low = hex4(esc2);
              if (low >= 0xDC00 && low <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
              } else {
                p_ = save;
                cp = kReplacement;
              }
            } else {
              cp = kReplacement;
            }
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            cp = kReplacement;
          }
          AppendUtf8(out, cp);
          break;
        }
        default:
          Fail(kIllegal, esc);
      }
    } else if (c < 0x20) {
      Fail(kIllegal, p_);
    } else {
      // Multi-byte UTF-8. A malformed sequence (bad lead byte, overlong form,
      // surrogate, beyond U+10FFFF, cut short) becomes one U+FFFD for its
      // longest valid prefix, at least one byte, so reading always advances.
      int need = 0;
      unsigned char lo = 0x80, hi = 0xBF;
      if (c >= 0xC2 && c <= 0xDF) {
        need = 1;
      } else if (c == 0xE0) {
        need = 2, lo = 0xA0;
      } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
        need = 2;
      } else if (c == 0xED) {
        need = 2, hi = 0x9F;
      } else if (c == 0xF0) {
        need = 3, lo = 0x90;
      } else if (c >= 0xF1 && c <= 0xF3) {
        need = 3;
      } else if (c == 0xF4) {
        need = 3, hi = 0x8F;
      }
      const char* q = p_ + 1;
      int got = 0;
      while (got < need && q < end_) {
        const auto cc = static_cast<unsigned char>(*q);
        if (cc < lo || cc > hi) break;
        lo = 0x80, hi = 0xBF;
        ++q, ++got;
      }
      if (need > 0 && got == need) {
        out.append(p_, q);
      } else {
        AppendUtf8(out, kReplacement);
      }
      p_ = q;
    }
  }
  FailEnd();
}

}  // namespace orva::json
