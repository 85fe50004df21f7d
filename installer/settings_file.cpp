#include "installer/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "core/error.h"
#include "installer/install_manager.h"
#include "os/files.h"
#include "os/posix/file_calls.h"

namespace orva {

std::string SettingsFilePath() { return os::JoinPath(TInstallManager::InstallRoot(), "ORVA.ini"); }

namespace {

namespace sys = os::posix::sys;

[[noreturn]] void RefuseLink(const std::string& path) {
  throw Error(path + " is a symbolic link; links under the install root are not followed");
}

}  // namespace

bool SettingsFileExists() {
  const std::string path = SettingsFilePath();
  struct stat st {};
  if (sys::FstatAt(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (S_ISLNK(st.st_mode)) RefuseLink(path);
  return S_ISREG(st.st_mode);
}

void PrepareSettingsFile() {
  const std::string path = SettingsFilePath();
  // O_EXCL never follows a link, not even a dangling one.
  os::posix::UniqueFd created(sys::OpenAt(
      AT_FDCWD, path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!created && errno != EEXIST)
    throw Error("Cannot create file \"" + path + "\". " + os::posix::Reason(errno));
  created.Reset();
  struct stat st {};
  if (sys::FstatAt(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    throw Error("Cannot read file \"" + path + "\". " + os::posix::Reason(errno));
  if (S_ISLNK(st.st_mode)) RefuseLink(path);
  if (!S_ISREG(st.st_mode)) throw Error(path + " is not a file");
  // The next version is written beside it, as the settings writer does; the
  // probe goes away with its object.
  try {
    os::CheckReplaceable(path);
  } catch (const os::TFileError& e) {
    throw Error("Cannot write file \"" + path + "\". " + e.Reason());
  }
}

}  // namespace orva
