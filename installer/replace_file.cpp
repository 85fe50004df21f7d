/*
 * Writes a file whole through a temporary beside it. The bytes are written, given their mode and
 * flushed, and only then renamed over the target; on any failure the temporary is removed and
 * Error is thrown.
 */
#include "installer/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/error.h"

namespace orva {

void ReplaceFileContents(const std::string& path, std::string_view bytes, unsigned mode) {
  auto fail = [&path](int err) { throw Error("Cannot write " + path + ": " + std::strerror(err)); };
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) fail(errno);
  int err = 0;
  while (err == 0 && !bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = errno;
    } else {
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }
  // The first error is kept: later steps are skipped once err is set, but close always runs.
  if (err == 0 && (::fchmod(fd, static_cast<mode_t>(mode)) != 0 || ::fsync(fd) != 0)) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(temp.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(temp.c_str());
    fail(err);
  }
}

}  // namespace orva
