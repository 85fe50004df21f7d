// Runs a command of the test machine and collects its exit code and output.
#pragma once

#include <string>
#include <vector>

namespace orva::test {

struct CommandResult {
  int exitCode = -1;   // the exit status; 128 + signal when killed; -1 when not started
  std::string output;  // standard output and standard error, interleaved
};

// Runs argv[0] (a path, or a name looked up in PATH) with the current
// environment plus `extraEnv` ("NAME=value" entries), standard input from
// /dev/null, and waits for it.
CommandResult RunCommand(const std::vector<std::string>& argv,
                         const std::vector<std::string>& extraEnv = {});

}  // namespace orva::test
