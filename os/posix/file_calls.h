// Every system call the POSIX file layer makes, behind one seam. In a normal
// run each wrapper is the call itself; a test can install a fault hook that
// makes any call fail with an error of its choice (a full disk on the third
// write, a refused rename), so failure paths are tested without a broken
// machine.
//
// The wrappers keep the calls' contracts: -1 (or nullptr) with errno set on
// failure. They retry nothing; EINTR handling stays with the callers.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

namespace orva::os::posix {

enum class TFileCall {
  Open,  // openat / openat2; `name` is the path as given
  Read,
  Write,
  Fsync,  // fsync of a file or a folder
  Syncfs,
  Close,
  Rename,  // `name` is the new name
  Unlink,
  Mkdir,
  Chmod,     // fchmod
  Stat,      // fstat / fstatat
  Lock,      // flock
  Truncate,  // ftruncate
  Seek,      // lseek
};

const char* FileCallName(TFileCall call);

// Asked before each call with the call and the file name it concerns (empty
// for calls on a descriptor): 0 lets the call go ahead, any other value makes
// it fail with that errno. The hook runs on the calling thread and must be
// thread-safe.
using TFileFaultHook = std::function<int(TFileCall call, const std::string& name)>;

// Test seam: while a scope lives, every wrapped call of the process asks its
// hook first; the scope owns the hook. Scopes nest (the inner one's hook
// answers until it ends); not for use while file work runs on other threads
// when one begins or ends.
class TFileFaultScope {
 public:
  explicit TFileFaultScope(TFileFaultHook hook);
  ~TFileFaultScope();
  TFileFaultScope(const TFileFaultScope&) = delete;
  TFileFaultScope& operator=(const TFileFaultScope&) = delete;

 private:
  const TFileFaultHook hook_;
  const TFileFaultHook* previous_;
};

namespace sys {

int OpenAt(int dirfd, const char* path, int flags, mode_t mode = 0);
// openat2 with the given resolve flags where the kernel has it, else openat.
int OpenAtResolved(int dirfd, const char* path, int flags, mode_t mode, uint64_t resolve);
ssize_t Read(int fd, void* buffer, size_t size);
ssize_t Write(int fd, const void* data, size_t size);
int Fsync(int fd);
int Syncfs(int fd);
int Close(int fd);
int RenameAt(int fromDir, const char* from, int toDir, const char* to);
int UnlinkAt(int dirfd, const char* path, int flags);
int MkdirAt(int dirfd, const char* path, mode_t mode);
int Fchmod(int fd, mode_t mode);
int Fstat(int fd, struct stat* st);
int FstatAt(int dirfd, const char* path, struct stat* st, int flags);
int Flock(int fd, int operation);
int Ftruncate(int fd, off_t size);
off_t Lseek(int fd, off_t offset, int whence);

}  // namespace sys
}  // namespace orva::os::posix
