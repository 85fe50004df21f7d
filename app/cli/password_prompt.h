// Reading a password for a secret key: from a file (its first line), or asked
// on the controlling terminal with echo off. Never from the command line,
// where other users could read it.
#pragma once

#include <string>

namespace orva::cli {

// The first line of `file`, without its line break. Throws orva::Error.
std::string ReadPasswordFile(const std::string& file);

// Asks on /dev/tty with `prompt`; throws orva::Error when there is no
// terminal to ask on.
std::string AskPassword(const std::string& prompt);

}  // namespace orva::cli
