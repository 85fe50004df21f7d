#include "app/cli/run_checks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/cli/deployment_options.h"
#include "os/files.h"

namespace orva::cli {

void CheckWritablePath(const std::string& path, const std::string& what) {
  const std::string folder = os::ExtractFilePath(path);
  if (!folder.empty() && !os::DirectoryExists(folder))
    throw UsageError("The folder of the " + what + " " + path + " does not exist");
  if (os::DirectoryExists(path)) throw UsageError("The " + what + " " + path + " is a folder");
  std::string probe =
      os::JoinPath(folder.empty() ? "." : folder, "." + os::ExtractFileName(path) + ".XXXXXX");
  const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
  if (fd < 0)
    throw UsageError("The " + what + " " + path + " cannot be written: " + std::strerror(errno));
  ::close(fd);
  ::unlink(probe.c_str());
}

void CheckRunOptions(const TRunOptions& options) {
  if (!options.Report.empty()) CheckWritablePath(options.Report, "report file");
  if (!options.Metrics.empty()) CheckWritablePath(options.Metrics, "metrics file");
}

}  // namespace orva::cli
