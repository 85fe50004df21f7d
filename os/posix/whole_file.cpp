/*
 * Reads a regular file whole from an open descriptor, under a byte limit, and turns each failure
 * into a TFileError whose message names the file. RequireRegularFile runs fstat and rejects
 * anything that is not a regular file, using KindOfFile to word what it is instead. ReadToEnd
 * calls it first, checks the size fstat gave, and then checks again as bytes arrive, so the limit
 * also holds for a file that grows while it is read.
 */
#include "os/posix/whole_file.h"

#include <fcntl.h>

#include <cerrno>

#include "os/files.h"
#include "os/posix/file_calls.h"
#include "os/posix/unique_fd.h"

namespace orva::os::posix {
namespace {

// The reason goes into the full message and is also passed on its own as the error's second
// argument.
[[noreturn]] void FailRead(const std::string& name, const std::string& reason) {
  throw TFileError("Unable to read " + name + ": " + reason, reason);
}

}  // namespace

std::string KindOfFile(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "a special file";
}

int ReadFlags() { return O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY; }

struct stat RequireRegularFile(int fd, const std::string& name) {
  struct stat st {};
  if (sys::Fstat(fd, &st) != 0) FailRead(name, Reason(errno));
  if (!S_ISREG(st.st_mode)) FailRead(name, "it is " + KindOfFile(st.st_mode) + ", not a file");
  return st;
}

std::string ReadToEnd(int fd, const std::string& name, uint64_t limit) {
  const struct stat st = RequireRegularFile(fd, name);
  const auto tooLarge = [&] {
    FailRead(name, "it is larger than the limit of " + SizeText(limit));
  };
  // A file already over the limit fails before any buffer is reserved or any byte is read.
  if (static_cast<uint64_t>(st.st_size) > limit) tooLarge();
  std::string bytes;
  bytes.reserve(static_cast<size_t>(st.st_size));
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = sys::Read(fd, buffer, sizeof buffer);
    // A read cut short by a signal is retried; any other failure throws with errno's reason.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) FailRead(name, Reason(errno));
    if (n == 0) return bytes;
    // The file may grow while it is read.
    if (bytes.size() + static_cast<size_t>(n) > limit) tooLarge();
    bytes.append(buffer, static_cast<size_t>(n));
  }
}

std::string SizeText(uint64_t bytes) {
  // For example, 67108864 is 64 × 2^20 and reads "64 MiB"; 0 reads "0 bytes" and 1000 reads "1000
  // bytes".
  if (bytes != 0 && bytes % (1 << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace orva::os::posix
