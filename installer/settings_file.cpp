#include "installer/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/error.h"
#include "installer/install_manager.h"
#include "os/files.h"

namespace orva {

std::string SettingsFilePath() { return os::JoinPath(TInstallManager::InstallRoot(), "ORVA.ini"); }

namespace {

[[noreturn]] void RefuseLink(const std::string& path) {
  throw Error(path + " is a symbolic link; links under the install root are not followed");
}

}  // namespace

bool SettingsFileExists() {
  const std::string path = SettingsFilePath();
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  if (S_ISLNK(st.st_mode)) RefuseLink(path);
  return S_ISREG(st.st_mode);
}

void PrepareSettingsFile() {
  const std::string path = SettingsFilePath();
  // O_EXCL never follows a link, not even a dangling one.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd >= 0) {
    ::close(fd);
  } else if (errno != EEXIST) {
    throw Error("Cannot create file \"" + path + "\". " + std::strerror(errno));
  }
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0)
    throw Error("Cannot read file \"" + path + "\". " + std::strerror(errno));
  if (S_ISLNK(st.st_mode)) RefuseLink(path);
  if (!S_ISREG(st.st_mode)) throw Error(path + " is not a file");
  std::string probe = os::JoinPath(os::ExtractFilePath(path), ".ORVA.ini.XXXXXX");
  const int temp = ::mkostemp(probe.data(), O_CLOEXEC);
  if (temp < 0) throw Error("Cannot write file \"" + path + "\". " + std::strerror(errno));
  ::close(temp);
  ::unlink(probe.c_str());
}

}  // namespace orva
