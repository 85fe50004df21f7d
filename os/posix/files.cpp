// POSIX implementation of the file operations in files.h.
#include "os/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "core/error.h"
#include "os/posix/file_calls.h"
#include "os/posix/file_replacement.h"
#include "os/posix/unique_fd.h"
#include "os/posix/whole_file.h"

namespace orva::os {

namespace {

using posix::Reason;

// Copies `from` into a new temporary file beside `to`, flushed to disk, and
// renames it into place; the temporary file is removed on any failure.
void CopyIntoPlace(const std::string& from, const std::string& to) {
  // The source's stat supplies the permission bits that the copy takes over at the end.
  const posix::UniqueFd in(posix::sys::OpenAt(AT_FDCWD, from.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) throw Error("Unable to read " + from + ": " + Reason(errno));
  struct stat st {};
  if (posix::sys::Fstat(in.get(), &st) != 0)
    throw Error("Unable to read " + from + ": " + Reason(errno));

  // The copy starts at 0600, so no other user can open it while it is filled; the final mode is
  // set only once every byte is in.
  posix::TFileReplacement temp(to, 0600);
  std::vector<char> buffer(1 << 16);
  while (true) {
    const ssize_t got = posix::sys::Read(in.get(), buffer.data(), buffer.size());
    // A read interrupted by a signal is retried, so only a real read error aborts the copy.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw Error("Unable to read " + from + ": " + Reason(errno));
    if (got == 0) break;
    temp.Write(buffer.data(), static_cast<size_t>(got));
  }
  // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file
  // type; fchmod ignores the umask, so the copy ends with exactly the source's mode.
  temp.SetMode(st.st_mode & 07777);
  // Any throw before this point leaves the replacement uncommitted, and its destructor removes the
  // temporary file.
  temp.Commit();
}

}  // namespace

// An unset or empty TMPDIR falls back to /tmp; mkostemp overwrites the XXXXXX in place, so
// `pattern` becomes the real name, and the file stays on disk after its descriptor is closed.
std::string CreateTempFile() {
  const char* env = std::getenv("TMPDIR");
  std::string folder = (env != nullptr && *env != '\0') ? env : "/tmp";
  std::string pattern = JoinPath(folder, "orva-XXXXXX");
  const int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) throw Error("Unable to create a temporary file in " + folder + ": " + Reason(errno));
  close(fd);
  return pattern;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a symbolic link to a regular file counts as absent, unlike
  // DirectoryExists, which follows them.
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool DeleteFile(const std::string& path) {
  return posix::sys::UnlinkAt(AT_FDCWD, path.c_str(), 0) == 0;
}

void ForceDirectories(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  // The second check turns a path that exists but is no folder into an error, with "not a folder"
  // as the reason.
  if (ec || !DirectoryExists(path))
    throw Error("Unable to create folder " + path + ": " + (ec ? ec.message() : "not a folder"));
}

void MoveFileReplacing(const std::string& from, const std::string& to) {
  if (posix::sys::RenameAt(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str()) == 0) return;
  // Only a cross-filesystem rename (EXDEV) falls back to copying; the source's unlink result is
  // ignored, so a source that cannot be removed stays behind.
  if (errno != EXDEV) throw Error("Unable to move " + from + " to " + to + ": " + Reason(errno));
  CopyIntoPlace(from, to);
  unlink(from.c_str());
}

std::optional<std::string> ReadWholeFileIfPresent(const std::string& path, uint64_t limit,
                                                  TLinks links) {
  // With Refuse, a symbolic link as the last component makes the open fail with ELOOP, which gets
  // its own reason below.
  const int flags = posix::ReadFlags() | (links == TLinks::Refuse ? O_NOFOLLOW : 0);
  const posix::UniqueFd fd(posix::sys::OpenAt(AT_FDCWD, path.c_str(), flags));
  if (!fd) {
    const int error = errno;
    if (error == ENOENT) return std::nullopt;
    const std::string reason = error == ELOOP && links == TLinks::Refuse
                                   ? "it is a symbolic link, which is not followed"
                                   : Reason(error);
    throw TFileError("Unable to read " + path + ": " + reason, reason);
  }
  return posix::ReadToEnd(fd.get(), path, limit);
}

std::string ReadWholeFile(const std::string& path, uint64_t limit, TLinks links) {
  std::optional<std::string> bytes = ReadWholeFileIfPresent(path, limit, links);
  if (!bytes) {
    const std::string reason = Reason(ENOENT);
    throw TFileError("Unable to read " + path + ": " + reason, reason);
  }
  return std::move(*bytes);
}

// The replacement creates its temporary file and removes it again on destruction, so this throws
// exactly when a replacement could not be started.
void CheckReplaceable(const std::string& path) { posix::TFileReplacement probe(path); }

void WriteFileReplacing(const std::string& path, std::string_view content, int mode,
                        TModeRule rule) {
  struct stat st {};
  // Flags 0 follow links, so a linked target's own mode is kept.
  const bool existed =
      rule == TModeRule::KeepExisting && posix::sys::FstatAt(AT_FDCWD, path.c_str(), &st, 0) == 0;
  posix::TFileReplacement file(path, static_cast<mode_t>(mode));
  file.Write(content.data(), content.size());
  // fchmod ignores the umask: only an existing file's mode, or an exact one,
  // is set after the creation.
  if (existed) file.SetMode(st.st_mode & 07777);
  // The umask applied at creation may have cleared bits; fchmod restores the exact mode.
  if (rule == TModeRule::Exact) file.SetMode(static_cast<mode_t>(mode));
  file.Commit();
}

// ("", "a") gives "a", ("/", "a") gives "/a", ("x", "a") gives "x/a".
std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

}  // namespace orva::os
