// Text for the wide-character ODBC calls. The engine's strings are UTF-8; the
// narrow ODBC calls would pass them through the driver manager's code-page
// conversion (on unixODBC, byte by byte as Latin-1), which garbles any
// non-ASCII server, database, user name or password. Converting to UTF-16
// here keeps them exact on every platform.
#pragma once

#include <sqltypes.h>

#include <string>
#include <string_view>
#include <vector>

namespace orva::database {

// UTF-8 `text` as UTF-16 code units with a terminating 0. Ill-formed UTF-8
// becomes U+FFFD.
std::vector<SQLWCHAR> ToOdbcWide(std::string_view text);

// The first `length` code units of `text` as UTF-8 (unpaired surrogates become
// U+FFFD).
std::string FromOdbcWide(const SQLWCHAR* text, std::size_t length);

}  // namespace orva::database
