// The built orva-install binary as a child process: started with arguments
// (no shell) and the test's environment, its standard output and error
// captured in files of a scratch folder so a test can watch the output while
// the child runs, signal it, and collect its exit status.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace orva::test {

struct ChildResult {
  int status = -1;  // exit status; -1 when it did not exit normally
  std::string out;
  std::string err;
};

class CliChild {
 public:
  CliChild(const std::vector<std::string>& args, const std::filesystem::path& scratch);
  // Kills and reaps a child that is still running.
  ~CliChild();
  CliChild(const CliChild&) = delete;
  CliChild& operator=(const CliChild&) = delete;

  std::string Out() const;  // standard output so far
  void Signal(int signal) const;
  ChildResult Wait();

 private:
  std::filesystem::path out_;
  std::filesystem::path err_;
  pid_t pid_ = -1;
};

// Runs orva-install to the end.
ChildResult RunOrvaInstall(const std::vector<std::string>& args,
                           const std::filesystem::path& scratch);

}  // namespace orva::test
