// Splitting a Windows command-line parameter string into separate arguments,
// the way a Windows program's C runtime parses its command line. Portable: the
// POSIX launcher uses it to build argv, the same cases hold on Windows.
#pragma once

#include <string>
#include <vector>

namespace orva::os {

// Splits `parameters` (the part after the program name) into arguments:
// - spaces and tabs outside quotes separate arguments; "" gives an empty one;
// - a double quote toggles quoting and is dropped;
// - 2n backslashes before a quote give n backslashes (the quote then toggles),
//   2n+1 backslashes before a quote give n backslashes and a literal quote;
//   backslashes anywhere else are literal;
// - inside quotes, "" gives a literal quote and quoting goes on (the rule of
//   the C runtimes since 2008).
std::vector<std::string> SplitCommandLine(const std::string& parameters);

}  // namespace orva::os
