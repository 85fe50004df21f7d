/*
 * Serialises a Value to JSON text. Write starts WriteValue at level 0, which recurses through
 * arrays and objects and sends every string and member name through AppendQuoted. AppendQuoted
 * copies runs of kVerbatim bytes as they are and escapes the rest. Non-ASCII UTF-8 is decoded with
 * DecodeUtf8 and emitted as UTF-16 units through AppendUnit.
 */
#include "json/json_writer.h"

#include <array>

namespace orva::json {

namespace {

// Bytes written as they are: printable ASCII but the quote and the backslash.
constexpr std::array<bool, 256> kVerbatim = [] {
  std::array<bool, 256> t{};
  for (int c = 0x20; c < 0x7F; ++c) t[static_cast<std::size_t>(c)] = true;
  t['"'] = false;
  t['\\'] = false;
  return t;
}();

void AppendUnit(std::string& out, unsigned unit) {
  static constexpr char kHex[] = "0123456789abcdef";
  const char buf[6] = {'\\',
                       'u',
                       kHex[(unit >> 12) & 0xF],
                       kHex[(unit >> 8) & 0xF],
                       kHex[(unit >> 4) & 0xF],
                       kHex[unit & 0xF]};
  out.append(buf, 6);
}

// Decodes one UTF-8 character at s[i] (not ASCII), advancing i; U+FFFD and one
// byte for a malformed sequence.
char32_t DecodeUtf8(std::string_view s, std::size_t& i) {
  const auto c = static_cast<unsigned char>(s[i]);
  int need = 0;
  // lo and hi bound only the first continuation byte: E0 needs A0 to BF and F0 needs 90 to BF (no
  // overlong forms), ED allows only 80 to 9F (no surrogates), and F4 only 80 to 8F (nothing past
  // U+10FFFF).
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t cp = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1, cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2, cp = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3, cp = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    // Continuation bytes, C0, C1 and F5 to FF cannot lead a sequence; this one byte is consumed.
    ++i;
    return 0xFFFD;
  }
  std::size_t j = i + 1;
  for (int k = 0; k < need; ++k, ++j) {
    // On a short or bad continuation only the lead byte is consumed, so the bytes after it are
    // examined again as the start of the next character.
    if (j >= s.size()) {
      ++i;
      return 0xFFFD;
    }
    const auto cc = static_cast<unsigned char>(s[j]);
    if (cc < lo || cc > hi) {
      ++i;
      return 0xFFFD;
    }
    lo = 0x80, hi = 0xBF;
    cp = (cp << 6) | (cc & 0x3F);
  }
  i = j;
  return cp;
}

void WriteValue(std::string& out, const Value& v, bool indent, int level) {
  auto newline = [&](int lvl) {
    if (!indent) return;
    out += "\r\n";
    out.append(static_cast<std::size_t>(lvl) * 2, ' ');
  };
  switch (v.GetKind()) {
    case Kind::Null:
      out += "null";
      break;
    case Kind::Boolean:
      out += v.AsBoolean() ? "true" : "false";
      break;
    case Kind::Number:
      out += v.Text();
      break;
    case Kind::String:
      AppendQuoted(out, v.Text());
      break;
    case Kind::Array: {
      out += '[';
      bool first = true;
      for (const Value& e : v.Elements()) {
        if (!first) out += ',';
        first = false;
        newline(level + 1);
        WriteValue(out, e, indent, level + 1);
      }
      // Empty containers stay as [] and {}, with no line break inside them.
      if (!v.Elements().empty()) newline(level);
      out += ']';
      break;
    }
    case Kind::Object: {
      out += '{';
      bool first = true;
      for (const Member& m : v.Members()) {
        if (!first) out += ',';
        first = false;
        newline(level + 1);
        AppendQuoted(out, m.name);
        out += indent ? ": " : ":";
        WriteValue(out, m.value, indent, level + 1);
      }
      if (!v.Members().empty()) newline(level);
      out += '}';
      break;
    }
  }
}

}  // namespace

void AppendQuoted(std::string& out, std::string_view text) {
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t run = i;
    while (i < text.size() && kVerbatim[static_cast<unsigned char>(text[i])]) ++i;
    out.append(text.data() + run, i - run);
    if (i == text.size()) break;
    const auto c = static_cast<unsigned char>(text[i]);
    // ASCII bytes reaching here are the quote, the backslash, control characters and DEL; each
    // takes one byte.
    if (c < 0x80) {
      ++i;
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\r':
          out += "\\r";
          break;
        default:
          AppendUnit(out, c);  // other controls and DEL
      }
      continue;
    }
    const char32_t cp = DecodeUtf8(text, i);
    if (cp >= 0x10000) {
      AppendUnit(out, 0xD800 + ((cp - 0x10000) >> 10));
      AppendUnit(out, 0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      AppendUnit(out, cp);
    }
  }
  out += '"';
}

std::string Write(const Value& value, bool indent) {
  std::string out;
  WriteValue(out, value, indent, 0);
  return out;
}

}  // namespace orva::json
