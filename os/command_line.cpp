/*
 * Scans the string once, skipping blanks between arguments and building each argument under a
 * quoting flag that starts off for every argument; a quote left unclosed takes blanks into the
 * argument up to the end of the input.
 */
#include "os/command_line.h"

namespace orva::os {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::vector<std::string> SplitCommandLine(const std::string& parameters) {
  std::vector<std::string> args;
  const size_t n = parameters.size();
  size_t i = 0;
  while (true) {
    while (i < n && IsBlank(parameters[i])) ++i;
    // Empty or all-blank input gives no arguments.
    if (i >= n) break;

    std::string arg;
    bool quoted = false;
    while (i < n && (quoted || !IsBlank(parameters[i]))) {
      const char c = parameters[i];
      if (c == '\\') {
        size_t slashes = 0;
        while (i < n && parameters[i] == '\\') {
          ++slashes;
          ++i;
        }
        if (i < n && parameters[i] == '"') {
          // Three backslashes then a quote give one backslash and a literal quote; four give two
          // backslashes, and the quote then toggles quoting.
          arg.append(slashes / 2, '\\');
          if (slashes % 2 == 1) {
            arg.push_back('"');
            ++i;
          }
          // An even count leaves the quote to the code below.
        } else {
          arg.append(slashes, '\\');
        }
        continue;
      }
      if (c == '"') {
        if (quoted && i + 1 < n && parameters[i + 1] == '"') {
          arg.push_back('"');
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      arg.push_back(c);
      ++i;
    }
    args.push_back(std::move(arg));
  }
  return args;
}

}  // namespace orva::os
