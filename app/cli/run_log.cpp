#include "app/cli/run_log.h"

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "app/cli/deployment_options.h"
#include "core/error.h"
#include "os/posix/file_calls.h"

namespace orva::cli {

TRunLog::TRunLog(const std::string& path)
    : path_(path),
      fd_(os::posix::sys::OpenAt(AT_FDCWD, path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC,
                                 0600)) {
  if (!fd_) throw Error("Cannot open the log file " + path + ": " + std::strerror(errno));
}

void TRunLog::Write(const std::string& line) {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &utc);
  char millisText[8];
  std::snprintf(millisText, sizeof millisText, ".%03dZ ", static_cast<int>(millis));
  const std::string text = stamp + std::string(millisText) + RedactUrl(line) + "\n";
  if (!os::posix::WriteAll(fd_.get(), text.data(), text.size()) && failure_.empty())
    failure_ = "Cannot write to the log file " + path_ + ": " + std::strerror(errno);
}

}  // namespace orva::cli
