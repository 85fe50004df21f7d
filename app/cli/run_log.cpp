#include "app/cli/run_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

#include "app/cli/deployment_options.h"
#include "core/error.h"

namespace orva::cli {

namespace {

// A new log is readable by its owner only: it may hold addresses and names.
FILE* OpenLog(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  FILE* file = ::fdopen(fd, "a");
  if (file == nullptr) ::close(fd);
  return file;
}

}  // namespace

TRunLog::TRunLog(const std::string& path) : file_(OpenLog(path)) {
  if (!file_) throw Error("Cannot open the log file " + path + ": " + std::strerror(errno));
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
  std::fprintf(file_.get(), "%s.%03dZ %s\n", stamp, static_cast<int>(millis),
               RedactUrl(line).c_str());
  std::fflush(file_.get());
}

}  // namespace orva::cli
