/*
 * Implements the descriptor owner, the full-write loop, the mask reader and errno wording, each
 * going through the sys:: calls where a system call is needed.
 */
#include "os/posix/unique_fd.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "os/posix/file_calls.h"

namespace orva::os::posix {

bool UniqueFd::Reset() {
  if (fd_ < 0) return true;
  const int r = sys::Close(fd_);
  // The descriptor is cleared even when close fails, because on Linux it is released anyway and
  // closing it again could close a reused number.
  fd_ = -1;
  return r == 0;
}

bool WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = sys::Write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

mode_t ProcessUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0)
      return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  }
  // Used when no "Umask:" line is found.
  return static_cast<mode_t>(022);
}

std::string Reason(int error) { return std::strerror(error); }

}  // namespace orva::os::posix
