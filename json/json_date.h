// Recognition of date-like JSON strings. The catalogue reader holds a string of
// 5 to 25 characters that reads as an ISO 8601 date, time or date-time as a
// date value, and such a value comes back into a text field in canonical form:
//   date       "YYYY-MM-DD"
//   time       "HH:MM:SS.mmm"
//   date-time  "YYYY-MM-DDTHH:MM:SS.mmm"
// The accepted forms are listed beside the implementation (json_date.cpp).
#pragma once

#include <string>
#include <string_view>

namespace orva::json {

// True when `text` is one of the accepted forms; `canonical` then receives its
// canonical form (otherwise it is left alone).
bool CanonicalDate(std::string_view text, std::string& canonical);

}  // namespace orva::json
