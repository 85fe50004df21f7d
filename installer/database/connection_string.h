// The ODBC connection string for one attempt with the FreeTDS driver. Every
// value is enclosed in braces so that ";" or "=" in a typed name or a password
// cannot add or replace a keyword. FreeTDS ends a braced value at the first
// "}" followed by ";" and does not undouble "}}", so a "}" can be passed
// safely by no escaping at all: values containing "}" (or NUL) are refused.
#pragma once

#include <string>
#include <string_view>

#include "installer/database/connection_attempt.h"

namespace orva::database {

// The TDS protocol version asked for; servers that speak an older one answer
// with theirs.
inline constexpr std::string_view kTdsVersion = "7.4";

// `value` as a braced ODBC attribute value. Throws orva::Error naming `what`
// (never the value) when it holds "}" or NUL.
std::string BracedValue(std::string_view value, std::string_view what);

// "Driver={..};Server={..};Port={..};Database={..};UID={..};PWD={..};..." for
// the FreeTDS driver, named by its registered name or by the path of its
// library. Throws orva::Error (without any credential in the message) for a
// server name that cannot be parsed or a value that cannot be passed.
std::string BuildConnectionString(std::string_view driver, const TConnectionRequest& request);

}  // namespace orva::database
