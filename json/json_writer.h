// The JSON writer of the catalogue. Strings are written in double quotes with
// backspace, tab, line feed, form feed and carriage return as "\b", "\t",
// "\n", "\f", "\r"; every other character below 32 and every character above
// 126 as "\u" and four lower-case hex digits of its UTF-16 code units (a
// surrogate pair beyond U+FFFF); the quote and the backslash after a
// backslash; the slash unchanged. The output is therefore plain ASCII. Bytes
// that are not valid UTF-8 are written as "\ufffd".
#pragma once

#include <string>
#include <string_view>

#include "json/json_value.h"

namespace orva::json {

// Appends `text` (UTF-8) as a quoted JSON string.
void AppendQuoted(std::string& out, std::string_view text);

// Compact text: no line breaks, no spaces between tokens. With `indent`, CR LF
// line breaks and two more spaces per level of nesting, and ": " after names.
std::string Write(const Value& value, bool indent = false);

}  // namespace orva::json
