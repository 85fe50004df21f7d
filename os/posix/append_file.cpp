/*
 * Appends text to a file opened with O_APPEND and created with `mode` when absent; a symbolic link
 * as the last path part is refused. A failed open throws TFileError, while Append reports failure
 * as a reason string, empty on success.
 */
#include "os/append_file.h"

#include <fcntl.h>

#include <cerrno>

#include "os/files.h"
#include "os/posix/file_calls.h"
#include "os/posix/unique_fd.h"

namespace orva::os {

TAppendFile::TAppendFile(const std::string& path, int mode)
    : fd_(posix::sys::OpenAt(
          AT_FDCWD, path.c_str(),
          O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
          static_cast<mode_t>(mode))) {
  if (fd_ < 0) {
    // Saved first, as building the strings below may change errno.
    const int error = errno;
    const std::string reason =
        error == ELOOP ? "it is a symbolic link, which is not followed" : posix::Reason(error);
    throw TFileError("Unable to open " + path + ": " + reason, reason);
  }
  // Writes wait as they would for any file: only the open must not hang.
  const int flags = fcntl(fd_, F_GETFL);
  if (flags >= 0) fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
}

TAppendFile::~TAppendFile() { posix::sys::Close(fd_); }

std::string TAppendFile::Append(std::string_view text) {
  if (posix::WriteAll(fd_, text.data(), text.size())) return "";
  return posix::Reason(errno);
}

}  // namespace orva::os
