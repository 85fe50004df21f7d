#include "installer/os/posix/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/error.h"

namespace orva::os::posix {

namespace {

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

bool UniqueFd::Reset() {
  if (fd_ < 0) return true;
  const int r = close(fd_);
  fd_ = -1;
  return r == 0;
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

TempFileBeside::TempFileBeside(const std::string& target) : target_(target) {
  // Hidden, and created exclusively under a name no one can predict: a link
  // planted beside the target is never written through.
  const size_t slash = target.rfind('/');
  path_ = slash == std::string::npos
              ? "." + target + ".XXXXXX"
              : target.substr(0, slash + 1) + "." + target.substr(slash + 1) + ".XXXXXX";
  const int fd = mkostemp(path_.data(), O_CLOEXEC);
  if (fd < 0) throw Error("Unable to write to " + target);
  fd_ = UniqueFd(fd);
}

TempFileBeside::~TempFileBeside() {
  if (!committed_) {
    fd_.Reset();
    unlink(path_.c_str());
  }
}

bool TempFileBeside::Commit() {
  if (fsync(fd_.get()) != 0) return false;
  if (!fd_.Reset()) return false;
  if (rename(path_.c_str(), target_.c_str()) != 0) return false;
  committed_ = true;
  // Make the rename itself durable; a folder that cannot be flushed does not
  // undo a completed replacement.
  const UniqueFd folder(open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder) fsync(folder.get());
  return true;
}

}  // namespace orva::os::posix
