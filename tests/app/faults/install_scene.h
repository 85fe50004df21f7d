// What the end-to-end robustness tests of `orva-install run` share: the
// deployment file of a scene, a check of what lies under an install root
// against the versions each file may legitimately have, and the JSON report
// of a run read back.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orva::test {

// `size` bytes that differ from any other `tag`'s and are not all alike.
std::string PatternBytes(size_t size, const std::string& tag);

// Writes a deployment settings file for a scene rooted at `root`: three
// retries of a transient failure, at most a second apart.
void WriteDeploymentFile(const std::filesystem::path& file, const std::filesystem::path& root,
                         long lowSpeedTimeSeconds, const std::string& caFile);

// The versions a file under the root may have; std::nullopt stands for absent.
using Versions = std::vector<std::optional<std::string>>;
// Relative path (with "/") -> the versions it may have.
using RootExpectation = std::map<std::string, Versions>;

// Every way the root differs from `expected`: a file whose content is none of
// its allowed versions (a truncated or mixed file), a missing file that may
// not be absent, and any file the expectation does not name (a leftover
// temporary name). Empty when the root is sound.
std::vector<std::string> RootProblems(const std::filesystem::path& root,
                                      const RootExpectation& expected);

// Files left under the root whose names are not in `expected`.
std::vector<std::string> UnexpectedFiles(const std::filesystem::path& root,
                                         const RootExpectation& expected);

struct ReportRow {
  std::string Description;
  std::optional<int32_t> Status;
  int32_t Retries = 0;
};

struct RunReport {
  std::string Outcome;
  std::vector<ReportRow> Rows;
  std::vector<std::string> Errors;

  // The row whose description begins with `description`; nullptr if none.
  const ReportRow* Row(const std::string& description) const;
};

// Reads a report written by `orva-install run --report`; throws
// std::runtime_error when it is missing, not the expected shape or not valid
// against the shipped schema.
RunReport ReadRunReport(const std::filesystem::path& file);

// orva-install started with `args`, TMPDIR set to `tmpdir`, standard output
// and error to `output`. Killed and reaped at destruction when still running.
// A `wrapper` (a program and its arguments, e.g. prlimit) starts it instead.
// With `closedStdout`, standard output is a pipe whose reader is gone (as in
// `orva-install run | head -1` once head has ended) and only standard error
// goes to `output`.
class InstallChild {
 public:
  InstallChild(const std::vector<std::string>& args, const std::filesystem::path& tmpdir,
               const std::filesystem::path& output, const std::vector<std::string>& wrapper = {},
               bool closedStdout = false);
  ~InstallChild();
  InstallChild(const InstallChild&) = delete;
  InstallChild& operator=(const InstallChild&) = delete;

  // The child is not reaped before a wait returns, so its pid cannot be
  // reused meanwhile.
  void Signal(int signal) const;
  // The raw wait status.
  int Wait();
  // The raw wait status, or nullopt when the child still runs after `limit`.
  std::optional<int> WaitFor(std::chrono::milliseconds limit);

 private:
  pid_t pid_ = -1;
};

size_t CountOccurrences(const std::string& text, const std::string& needle);

std::string ReadWholeFile(const std::filesystem::path& file);

// Waits until `file` (a child's output, written while this waits) holds
// `text`, woken by each change to the file's folder; false when it does not
// within `limit`.
bool WaitForText(const std::filesystem::path& file, const std::string& text,
                 std::chrono::milliseconds limit);

// A service module's program for tests in a private systemd: "install NAME"
// registers a runtime unit NAME that runs.
inline constexpr const char* kRunningServiceProgram = R"(#!/bin/sh
[ "$1" = install ] || exit 0
printf '[Unit]\nDefaultDependencies=no\n[Service]\nExecStart=/bin/sleep infinity\n' \
  > /run/systemd/system/$2.service
systemctl daemon-reload
)";

}  // namespace orva::test
