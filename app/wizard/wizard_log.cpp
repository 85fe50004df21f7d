/*
 * Picks the default log path and opens the wizard's log, making the log's folder first.
 */
#include "app/wizard/wizard_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "core/error.h"

namespace orva::wizard {
namespace {

bool Set(const char* value) { return value != nullptr && *value != '\0'; }

// Creates the log's folder (private to its user when it is new) unless it exists.
void MakeFolder(const std::string& path) {
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (folder.empty()) return;
  std::error_code ec;
  if (std::filesystem::is_directory(folder, ec)) return;
  // umask 077 makes any folder created here private (0700); the umask is process-wide, so it is
  // put back at once.
  const mode_t previous = ::umask(077);
  std::filesystem::create_directories(folder, ec);
  ::umask(previous);
  if (ec)
    throw Error("Cannot make the folder " + folder.string() + " for the log: " + ec.message());
}

}  // namespace

std::string DefaultLogPath(bool root, const char* stateHome, const char* home) {
  if (root) return "/var/log/orva/installer.log";
  std::string state;
  // A relative $XDG_STATE_HOME is ignored: not root, no state home and HOME /home/u give
  // /home/u/.local/state/orva/installer.log.
  if (Set(stateHome) && stateHome[0] == '/')
    state = stateHome;
  else if (Set(home))
    state = std::string(home) + "/.local/state";
  else
    state = ".";  // nowhere better: the working folder
  return state + "/orva/installer.log";
}

std::string DefaultLogPath() {
  return DefaultLogPath(::geteuid() == 0, std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
}

TWizardLog::TWizardLog(const std::string& path)
    : path_((MakeFolder(path), path)),
      log_(path),
      rows_(cli::TProgressMode::Quiet, stderr, &log_) {}

}  // namespace orva::wizard
