/*
 * Converts between the engine's UTF-8 strings and SQLWCHAR buffers by way of std::u16string, one
 * unit at a time.
 */
#include "installer/database/odbc_text.h"

#include "core/utf8.h"

namespace orva::database {

std::vector<SQLWCHAR> ToOdbcWide(std::string_view text) {
  const std::u16string wide = utf8::ToUtf16(text);
  std::vector<SQLWCHAR> out(wide.begin(), wide.end());
  // The terminator counts in the vector's size, so callers pass size() - 1 as the length.
  out.push_back(0);
  return out;
}

std::string FromOdbcWide(const SQLWCHAR* text, std::size_t length) {
  std::u16string wide(length, u'\0');
  for (std::size_t i = 0; i < length; ++i) wide[i] = static_cast<char16_t>(text[i]);
  return utf8::FromUtf16(wide);
}

}  // namespace orva::database
