/*
 * Reader is a pull tokenizer over a text it does not own: Peek classifies the next value, the
 * Take, Open and Next calls consume it, and Skip discards a whole value. The pointers begin_, p_
 * and end_ walk the text, and depth_ counts open containers: Enter raises it, and NextMember or
 * NextElement lowers it on the closing bracket. Errors throw orva::Error with a line and column
 * that are computed only on failure, by rescanning from the start. Strings without escapes are
 * located by a word-at-a-time scan and copied once, the others go to DecodeSlow, and string values
 * that read as dates are returned in canonical form.
 */
#include "json/json_reader.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/error.h"
#include "json/json_chars.h"
#include "json/json_date.h"

namespace orva::json {

using detail::IsPlain;
using detail::kIllegal;

namespace {

// The memory a reader's user may keep: per byte of text, and at least.
constexpr std::size_t kChargePerByte = 8;
// For example, a 1 MiB text may charge 8 MiB plus this 16 MiB floor, 24 MiB in all.
constexpr std::size_t kChargeFloor = std::size_t{16} << 20;

constexpr std::array<bool, 256> kBlank = [] {
  std::array<bool, 256> t{};
  t[' '] = t['\t'] = t['\n'] = t['\r'] = true;
  return t;
}();

// The offset of the first byte among the eight at p that is not plain (see
// kPlain), or 8 when all are. Word-at-a-time tests for a quote, a backslash, a
// byte below 0x20 and one above 0x7F; on a little-endian machine the lowest
// flagged byte is always a true hit (false hits only sit above a true one).
int FirstSpecial(const char* p) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  // XOR turns each byte equal to the quote into zero, and (x - 0x01…) & ~x flags the zero bytes;
  // the same test finds the backslash, and v - 0x20… with ~v flags bytes below 0x20.
  const std::uint64_t quote = v ^ (kOnes * '"');
  const std::uint64_t slash = v ^ (kOnes * '\\');
  // Or-ing v itself flags every byte with its high bit set, that is, above 0x7F; masking with
  // kHighs leaves one bit per byte, so countr_zero divided by 8 is the byte offset.
  const std::uint64_t hits =
      (((quote - kOnes) & ~quote) | ((slash - kOnes) & ~slash) | ((v - kOnes * 0x20) & ~v) | v) &
      kHighs;
  return hits == 0 ? 8 : std::countr_zero(hits) / 8;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsIdentStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
}
bool IsIdentChar(char c) { return IsIdentStart(c) || IsDigit(c); }

}  // namespace

// The budget is fixed once, from the text size, and Charge draws it down.
Reader::Reader(std::string_view text)
    : begin_(text.data()),
      p_(text.data()),
      end_(text.data() + text.size()),
      budget_(text.size() * kChargePerByte + kChargeFloor) {}

// Once the budget is exceeded it is set to zero, so any later charge throws as well. The message
// recomputes the full budget: a 1000-byte text gives (8000 + 16777216) >> 20 = 16 MiB.
void Reader::Charge(std::size_t bytes) {
  if (bytes <= budget_) {
    budget_ -= bytes;
    return;
  }
  budget_ = 0;
  const std::size_t size = static_cast<std::size_t>(end_ - begin_);
  throw Error("The JSON text holds too many values for its " + std::to_string(size) +
              " bytes: reading it would take more than " +
              std::to_string((size * kChargePerByte + kChargeFloor) >> 20) + " MiB of memory");
}

// LF, CR LF and a lone CR each count as one line break, because a CR followed by LF is passed over
// and the LF counts. Columns count characters, not bytes, because UTF-8 continuation bytes are
// skipped.
TTextPosition Reader::PositionOf(const char* at) const {
  TTextPosition pos;
  for (const char* q = begin_; q < at; ++q) {
    const auto c = static_cast<unsigned char>(*q);
    if (c == '\n' || (c == '\r' && (q + 1 == end_ || q[1] != '\n'))) {
      ++pos.Line;
      pos.Column = 1;
    } else if (c != '\r' && (c & 0xC0) != 0x80) {
      ++pos.Column;  // continuation bytes belong to the character before them
    }
  }
  return pos;
}

TTextPosition Reader::Position() const { return PositionOf(p_); }

void Reader::Fail(const char* what, const char* at) const {
  const TTextPosition pos = PositionOf(at);
  throw Error(std::string(what) + ". (Line: " + std::to_string(pos.Line) +
              " Col: " + std::to_string(pos.Column) + ")");
}

// Reports the position just past the last byte.
void Reader::FailEnd() const { Fail("Unexpected end of input", end_); }

// Most tokens follow no blank at all, so the common case stays inline.
inline void Reader::SkipBlanks() {
  if (p_ < end_ && kBlank[static_cast<unsigned char>(*p_)]) SkipBlankRun();
}

void Reader::SkipBlankRun() {
  while (p_ < end_) {
    // A word is loaded only when at least 8 bytes remain.
    if (*p_ == ' ' && end_ - p_ >= 8) {
      // Indentation: skip the run of spaces a word at a time.
      constexpr std::uint64_t kSpaces = 0x2020202020202020ULL;
      std::uint64_t v;
      std::memcpy(&v, p_, 8);
      v ^= kSpaces;
      if constexpr (std::endian::native == std::endian::little) {
        // The first byte is a space, so the step is at least one; four spaces followed by a
        // newline give 4. On big-endian machines, the byte loop below handles every byte.
        p_ += v == 0 ? 8 : std::countr_zero(v) / 8;
        continue;
      }
    }
    if (!kBlank[static_cast<unsigned char>(*p_)]) break;
    ++p_;
  }
}

void Reader::Enter(const char* at) {
  // Exceeding kMaxDepth throws at the position of the opening bracket.
  if (++depth_ > kMaxDepth) {
    Fail(("Nesting deeper than " + std::to_string(kMaxDepth) + " levels").c_str(), at);
  }
}

// Checks only that the first non-blank byte can start a value, so an empty or blank text reports
// "No JSON value found" instead of the end-of-input error that Peek would give.
void Reader::StartDocument() {
  SkipBlanks();
  if (p_ == end_) Fail("No JSON value found", p_);
  const char c = *p_;
  if (c != '{' && c != '[' && c != '"' && c != 't' && c != 'f' && c != 'n' && c != '-' &&
      !IsDigit(c)) {
    Fail("No JSON value found", p_);
  }
}

// Classifies by the first byte only; the Take call for that kind checks the rest.
Kind Reader::Peek() {
  SkipBlanks();
  if (p_ == end_) FailEnd();
  switch (*p_) {
    case '{':
      return Kind::Object;
    case '[':
      return Kind::Array;
    case '"':
      return Kind::String;
    case 't':
    case 'f':
      return Kind::Boolean;
    case 'n':
      return Kind::Null;
    default:
      if (*p_ == '-' || IsDigit(*p_)) return Kind::Number;
      Fail(kIllegal, p_);
  }
}

// A number or literal must not run straight into more word characters
// ("nullx", "12ab", "1.5.2"): the whole token is then illegal.
void Reader::EndToken(const char* start) {
  // The error is reported at the token's start, not at the stray character.
  if (p_ < end_ && (IsIdentChar(*p_) || *p_ == '.')) Fail(kIllegal, start);
}

void Reader::TakeNull() {
  const char* start = p_;
  // Fast path when the whole literal fits. Otherwise the bytes are compared one by one, so "nul"
  // at the end of the text reports end of input rather than an illegal token.
  if (end_ - p_ >= 4 && std::memcmp(p_, "null", 4) == 0) {
    p_ += 4;
    EndToken(start);
    return;
  }
  for (const char c : std::string_view("null")) {
    if (p_ == end_) FailEnd();
    if (*p_ != c) Fail(kIllegal, start);
    ++p_;
  }
  EndToken(start);
}

bool Reader::TakeBoolean() {
  const char* start = p_;
  // Peek has already seen 't' or 'f', so the first byte decides which literal is expected.
  const bool value = *p_ == 't';
  const std::size_t length = value ? 4 : 5;
  if (static_cast<std::size_t>(end_ - p_) >= length &&
      std::memcmp(p_, value ? "true" : "false", length) == 0) {
    p_ += length;
    EndToken(start);
    return value;
  }
  for (const char c : std::string_view(value ? "true" : "false")) {
    if (p_ == end_) FailEnd();
    if (*p_ != c) Fail(kIllegal, start);
    ++p_;
  }
  EndToken(start);
  return value;
}

// Optional minus, then a single 0 or a digit run, then an optional fraction and exponent, each
// needing at least one digit. For "01", p_ stops after the 0, and EndToken rejects the 1.
void Reader::ScanNumber() {
  const char* start = p_;
  auto digits = [&] {
    if (p_ == end_) FailEnd();
    if (!IsDigit(*p_)) Fail(kIllegal, start);
    while (p_ < end_ && IsDigit(*p_)) ++p_;
  };
  if (*p_ == '-') ++p_;
  if (p_ < end_ && *p_ == '0') {
    ++p_;
  } else {
    digits();
  }
  if (p_ < end_ && *p_ == '.') {
    ++p_;
    digits();
  }
  if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
    ++p_;
    if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    digits();
  }
  EndToken(start);
}

void Reader::TakeNumber(std::string& out) {
  const char* start = p_;
  ScanNumber();
  // The number is kept as its source text, unconverted.
  out.assign(start, p_);
}

// Returns true with [b, e) spanning the body when the body holds only plain bytes, leaving `out`
// untouched. Otherwise it copies the plain prefix into `out`, passes it to DecodeSlow and returns
// false. Bytes above 0x7F are not plain, so non-ASCII text always takes the second path.
bool Reader::ScanString(const char*& b, const char*& e, std::string& out) {
  const char* body = ++p_;
  if constexpr (std::endian::native == std::endian::little) {
    while (end_ - p_ >= 8) {
      const int plain = FirstSpecial(p_);
      p_ += plain;
      if (plain < 8) break;
    }
  }
  while (p_ < end_ && IsPlain(*p_)) ++p_;
  if (p_ == end_) FailEnd();
  if (*p_ == '"') {
    b = body;
    e = p_++;
    return true;
  }
  out.assign(body, p_);
  DecodeSlow(out);
  return false;
}

void Reader::TakeString(std::string& out) {
  const char* b;
  const char* e;
  if (ScanString(b, e, out)) out.assign(b, e);
  const std::size_t n = out.size();
  // Only text that could be a date (5 to 25 bytes, starting with a digit) reaches CanonicalDate;
  // "2024-03-09T10:15:30Z" becomes "2024-03-09T10:15:30.000". The swap lets scratch_ keep its
  // buffer.
  if (n >= 5 && n <= 25 && IsDigit(out[0]) && CanonicalDate(out, scratch_)) out.swap(scratch_);
}

// Consumes a value without building it: strings still scan in full into scratch_, and containers
// recurse with the same depth accounting.
void Reader::Skip() {
  switch (Peek()) {
    case Kind::Null:
      TakeNull();
      break;
    case Kind::Boolean:
      TakeBoolean();
      break;
    case Kind::Number:
      ScanNumber();
      break;
    case Kind::String: {
      const char* b;
      const char* e;
      ScanString(b, e, scratch_);
      break;
    }
    case Kind::Array: {
      OpenArray();
      bool first = true;
      while (NextElement(first)) Skip();
      break;
    }
    case Kind::Object: {
      OpenObject();
      bool first = true;
      std::string_view name;
      while (NextMember(first, name)) Skip();
      break;
    }
  }
}

// Enter is given the bracket's position so that a depth error points at it.
void Reader::OpenObject() {
  Enter(p_);
  ++p_;
}

void Reader::OpenArray() {
  Enter(p_);
  ++p_;
}

// Until a member has been read, `first` is true; after that each member needs a comma before it. A
// comma directly before } is accepted, because a } after the comma still ends the object, while
// "{,}" fails.
bool Reader::NextMember(bool& first, std::string_view& name) {
  SkipBlanks();
  if (p_ == end_) FailEnd();
  if (!first && *p_ != '}') {
    if (*p_ != ',') Fail("Expected }", p_);
    ++p_;
    SkipBlanks();
    if (p_ == end_) FailEnd();
  }
  if (*p_ == '}') {
    ++p_;
    --depth_;
    return false;
  }
  first = false;
  // A name is a quoted string or a bare identifier. A bare name, or a quoted one without escapes,
  // is a view into the text; a decoded one views name_ and stays valid only until the next name is
  // read.
  if (*p_ == '"') {
    const char* b;
    const char* e;
    name = ScanString(b, e, name_) ? std::string_view(b, static_cast<std::size_t>(e - b))
                                   : std::string_view(name_);
  } else if (IsIdentStart(*p_)) {
    const char* start = p_;
    while (p_ < end_ && IsIdentChar(*p_)) ++p_;
    name = std::string_view(start, static_cast<std::size_t>(p_ - start));
  } else {
    Fail(kIllegal, p_);
  }
  SkipBlanks();
  if (p_ == end_) FailEnd();
  if (*p_ != ':') Fail("Expected :", p_);
  ++p_;
  return true;
}

bool Reader::NextElement(bool& first) {
  SkipBlanks();
  if (p_ == end_) FailEnd();
  // Same rules as for members: "[1,]" reads one element, and "[,]" fails.
  if (!first && *p_ != ']') {
    if (*p_ != ',') Fail("Expected ]", p_);
    ++p_;
    SkipBlanks();
    if (p_ == end_) FailEnd();
  }
  if (*p_ == ']') {
    ++p_;
    // The closing bracket undoes the increment from Enter.
    --depth_;
    return false;
  }
  first = false;
  return true;
}

}  // namespace orva::json
