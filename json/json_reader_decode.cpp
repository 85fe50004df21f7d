// Reader::DecodeSlow: string bodies that need more than copying (escapes,
// control characters, multi-byte and malformed UTF-8).
#include <string>

#include "core/utf8.h"
#include "json/json_chars.h"
#include "json/json_reader.h"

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

using utf8::kReplacement;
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
          utf8::Append(out, cp);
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
      const utf8::Sequence seq = utf8::Scan({p_, static_cast<size_t>(end_ - p_)}, 0);
      const char* q = p_ + seq.length;
      if (seq.valid) {
        out.append(p_, q);
      } else {
        utf8::Append(out, kReplacement);
      }
      p_ = q;
    }
  }
  FailEnd();
}

}  // namespace orva::json
