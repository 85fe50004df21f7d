// The JSON reader of the catalogue: a single-pass pull reader over UTF-8 text,
// and Parse, which builds a document from it. Besides standard JSON it accepts
// a member name without quotes (ASCII letters, digits, "_" and "$", not
// starting with a digit) and a comma after the last member or element; it
// stops at the end of the first complete top-level value and ignores the rest.
//
// Syntax errors throw orva::Error with one of "Unexpected end of input",
// "Expected %s" (the character that must come next) or "Unexpected token
// ILLEGAL", followed by ". (Line: %d Col: %d)". Lines and columns count from 1;
// a column counts characters (code points), and LF, CR LF and a lone CR each
// end a line. A malformed number or literal is reported at its first character.
//
// String values of 5 to 25 characters that read as ISO 8601 dates come back in
// canonical form (json_date.h); member names never do. Bytes that are not valid
// UTF-8 inside a string each read as U+FFFD, as does a \u escape of a lone
// surrogate; they are never an error. Nesting deeper than kMaxDepth containers
// is an error, and so is a text whose reader keeps more than its budget
// (Charge).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "json/json_value.h"

namespace orva::json {

inline constexpr int kMaxDepth = 512;

// A place in the text, counted as in the syntax errors' "(Line: %d Col: %d)".
struct TTextPosition {
  int Line = 1;
  int Column = 1;
};

class Reader {
 public:
  explicit Reader(std::string_view text);

  // Moves to the top-level value; throws when no value begins there (blanks
  // only, or a character that cannot start a JSON value).
  void StartDocument();

  // The kind of the value at the cursor. Throws at the end of the input or at
  // a character that cannot start a value. Consumes nothing but blanks.
  Kind Peek();

  // Each consumes the value at the cursor, which must be of its kind (checked
  // with Peek); malformed text throws.
  void TakeNull();
  bool TakeBoolean();
  void TakeString(std::string& out);
  void TakeNumber(std::string& out);
  // Consumes one value of any kind, checking its syntax.
  void Skip();

  // Containers: open, then call Next* until it gives false (the closing bracket
  // has then been consumed). `first` must start true and is kept by the caller.
  // NextMember leaves the cursor on the member's value; `name` stays valid
  // until the next call on this reader.
  void OpenObject();
  bool NextMember(bool& first, std::string_view& name);
  void OpenArray();
  bool NextElement(bool& first);

  // Where the cursor stands: after Peek, where the value there begins. Counts
  // from the start of the text on each call; meant for error reports.
  TTextPosition Position() const;

  // Whoever builds something from the text reports here what it keeps, in
  // bytes. The total may reach eight times the text's size plus 16 MiB; more
  // throws orva::Error. So no text, however hostile (a million empty
  // objects, each kept as a large record), takes memory out of proportion
  // to its size.
  void Charge(std::size_t bytes);

 private:
  TTextPosition PositionOf(const char* at) const;
  [[noreturn]] void Fail(const char* what, const char* at) const;
  [[noreturn]] void FailEnd() const;
  void SkipBlanks();
  void SkipBlankRun();
  void Enter(const char* at);
  // Consumes a quoted string. Returns true with [b, e) the raw contents when
  // they need no decoding; otherwise decodes them into `out` and returns false.
  bool ScanString(const char*& b, const char*& e, std::string& out);
  void DecodeSlow(std::string& out);
  void EndToken(const char* start);
  void ScanNumber();

  const char* begin_;
  const char* p_;
  const char* end_;
  int depth_ = 0;
  std::size_t budget_;
  std::string name_;
  std::string scratch_;  // dates being made canonical, strings being skipped
};

// Parses `text` into a document of any kind; errors as Reader's.
Value Parse(std::string_view text);

}  // namespace orva::json
