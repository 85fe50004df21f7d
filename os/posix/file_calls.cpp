#include "os/posix/file_calls.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace orva::os::posix {
namespace {

// The hook of the innermost TFileFaultScope; the scope owns it. The seam is
// process-wide because the calls are: they are made deep in code that has
// no object to carry a hook.
std::atomic<const TFileFaultHook*> gHook{nullptr};

// The errno a hook asks for, or 0.
int Fault(TFileCall call, const char* name) {
  const TFileFaultHook* hook = gHook.load(std::memory_order_acquire);
  if (hook == nullptr) return 0;
  const int error = (*hook)(call, name == nullptr ? std::string() : std::string(name));
  if (error != 0) errno = error;
  return error;
}

}  // namespace

const char* FileCallName(TFileCall call) {
  switch (call) {
    case TFileCall::Open:
      return "open";
    case TFileCall::Read:
      return "read";
    case TFileCall::Write:
      return "write";
    case TFileCall::Fsync:
      return "fsync";
    case TFileCall::Syncfs:
      return "syncfs";
    case TFileCall::Close:
      return "close";
    case TFileCall::Rename:
      return "rename";
    case TFileCall::Unlink:
      return "unlink";
    case TFileCall::Mkdir:
      return "mkdir";
    case TFileCall::Chmod:
      return "chmod";
    case TFileCall::Stat:
      return "stat";
    case TFileCall::Lock:
      return "lock";
    case TFileCall::Truncate:
      return "truncate";
    case TFileCall::Seek:
      return "seek";
  }
  return "?";
}

TFileFaultScope::TFileFaultScope(TFileFaultHook hook)
    : hook_(std::move(hook)), previous_(gHook.exchange(&hook_, std::memory_order_acq_rel)) {}

TFileFaultScope::~TFileFaultScope() { gHook.store(previous_, std::memory_order_release); }

namespace sys {

int OpenAt(int dirfd, const char* path, int flags, mode_t mode) {
  if (Fault(TFileCall::Open, path) != 0) return -1;
  return ::openat(dirfd, path, flags, mode);
}

int OpenAtResolved(int dirfd, const char* path, int flags, mode_t mode, uint64_t resolve) {
  if (Fault(TFileCall::Open, path) != 0) return -1;
  open_how how{};
  how.flags = static_cast<uint64_t>(flags);
  how.mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
  how.resolve = resolve;
  const long fd = ::syscall(SYS_openat2, dirfd, path, &how, sizeof how);
  if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return static_cast<int>(fd);
  // A kernel before 5.6, or a sandbox that filters the call: the callers
  // still check what they open. Asking again each time costs one failed call
  // on such a system and keeps no process-wide state.
  return ::openat(dirfd, path, flags | O_NOFOLLOW, mode);
}

ssize_t Read(int fd, void* buffer, size_t size) {
  if (Fault(TFileCall::Read, nullptr) != 0) return -1;
  return ::read(fd, buffer, size);
}

ssize_t Write(int fd, const void* data, size_t size) {
  if (Fault(TFileCall::Write, nullptr) != 0) return -1;
  return ::write(fd, data, size);
}

int Fsync(int fd) {
  if (Fault(TFileCall::Fsync, nullptr) != 0) return -1;
  return ::fsync(fd);
}

int Syncfs(int fd) {
  if (Fault(TFileCall::Syncfs, nullptr) != 0) return -1;
  return ::syncfs(fd);
}

int Close(int fd) {
  if (Fault(TFileCall::Close, nullptr) != 0) {
    // The descriptor is released all the same, as close() does on error.
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return ::close(fd);
}

int RenameAt(int fromDir, const char* from, int toDir, const char* to) {
  if (Fault(TFileCall::Rename, to) != 0) return -1;
  return ::renameat(fromDir, from, toDir, to);
}

int UnlinkAt(int dirfd, const char* path, int flags) {
  if (Fault(TFileCall::Unlink, path) != 0) return -1;
  return ::unlinkat(dirfd, path, flags);
}

int MkdirAt(int dirfd, const char* path, mode_t mode) {
  if (Fault(TFileCall::Mkdir, path) != 0) return -1;
  return ::mkdirat(dirfd, path, mode);
}

int Fchmod(int fd, mode_t mode) {
  if (Fault(TFileCall::Chmod, nullptr) != 0) return -1;
  return ::fchmod(fd, mode);
}

int Fstat(int fd, struct stat* st) {
  if (Fault(TFileCall::Stat, nullptr) != 0) return -1;
  return ::fstat(fd, st);
}

int FstatAt(int dirfd, const char* path, struct stat* st, int flags) {
  if (Fault(TFileCall::Stat, path) != 0) return -1;
  return ::fstatat(dirfd, path, st, flags);
}

int Flock(int fd, int operation) {
  if (Fault(TFileCall::Lock, nullptr) != 0) return -1;
  return ::flock(fd, operation);
}

int Ftruncate(int fd, off_t size) {
  if (Fault(TFileCall::Truncate, nullptr) != 0) return -1;
  return ::ftruncate(fd, size);
}

off_t Lseek(int fd, off_t offset, int whence) {
  if (Fault(TFileCall::Seek, nullptr) != 0) return -1;
  return ::lseek(fd, offset, whence);
}

}  // namespace sys
}  // namespace orva::os::posix
