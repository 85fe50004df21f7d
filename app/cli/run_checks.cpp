/*
 * Checks, before a run, that its output files could be written. Each failure becomes a UsageError
 * with the file's role in the message.
 */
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
  // A bare file name has an empty folder part and refers to the current directory, which is not
  // checked.
  if (!folder.empty() && !os::DirectoryExists(folder))
    throw UsageError("The folder of the " + what + " " + path + " does not exist");
  if (os::DirectoryExists(path)) throw UsageError("The " + what + " " + path + " is a folder");
  try {
    // Any file error is reported with its reason as a usage error, so the run stops before
    // changing anything.
    os::CheckReplaceable(path);
  } catch (const os::TFileError& e) {
    throw UsageError("The " + what + " " + path + " cannot be written: " + e.Reason());
  }
}

void CheckRunOptions(const TRunOptions& options) {
  if (!options.Report.empty()) CheckWritablePath(options.Report, "report file");
  if (!options.Metrics.empty()) CheckWritablePath(options.Metrics, "metrics file");
}

}  // namespace orva::cli
