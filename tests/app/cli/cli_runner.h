// Runs the built orva-install binary with arguments (no shell) and collects
// its exit status and both output streams.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace orva::test {

struct CliResult {
  int status = -1;  // exit status; -1 when it did not exit normally
  std::string out;
  std::string err;
};

// `scratch` is a folder the runner may write the captured streams to.
CliResult RunCli(const std::vector<std::string>& args, const std::filesystem::path& scratch);

}  // namespace orva::test
