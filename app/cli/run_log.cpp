/*
 * Keeps the optional run log. Each Write stamps the line with UTC time to the millisecond, masks
 * any URL credentials, and appends the result as one chunk. Write failures never stop the run;
 * only the first one is kept for Failure().
 */
#include "app/cli/run_log.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "app/cli/deployment_options.h"
#include "core/error.h"
#include "os/files.h"

namespace orva::cli {

namespace {

// A file error is turned into orva::Error that names the log file, which the constructor passes
// on.
os::TAppendFile OpenLog(const std::string& path) {
  try {
    return os::TAppendFile(path);
  } catch (const os::TFileError& e) {
    throw Error("Cannot open the log file " + path + ": " + e.Reason());
  }
}

}  // namespace

// `path_` is declared before `file_`, so it is already set when OpenLog runs.
TRunLog::TRunLog(const std::string& path) : path_(path), file_(OpenLog(path)) {}

void TRunLog::Write(const std::string& line) {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // Only the remainder below a second is kept: a time 5.042 s past a whole second gives ".042Z ".
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &utc);
  char millisText[8];
  std::snprintf(millisText, sizeof millisText, ".%03dZ ", static_cast<int>(millis));
  // Each line is laid out as YYYY-MM-DDTHH:MM:SS.mmmZ, a space, then the redacted text.
  const std::string text = stamp + std::string(millisText) + RedactUrl(line) + "\n";
  const std::string reason = file_.Append(text);
  // Later failures are dropped, so Failure() reports the first one.
  if (!reason.empty() && failure_.empty())
    failure_ = "Cannot write to the log file " + path_ + ": " + reason;
}

}  // namespace orva::cli
