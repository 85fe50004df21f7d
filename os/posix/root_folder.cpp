/*
 * Gives checked access to files under one install root, which is opened once as a directory
 * descriptor and shared. Every path is resolved from that descriptor with kResolve, so it can
 * neither leave the root nor pass through a link. Most operations open the parent folder, then act
 * on the last name with an *at call. Refusals become Error exceptions worded by ResolveReason,
 * while a missing entry gives nullopt or false. Folder creates the missing levels, Replace and
 * TryLock build on it and Resolve, and RemoveStaleTemporaries walks the tree.
 */
#include "os/root_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "core/error.h"
#include "os/files.h"
#include "os/posix/file_calls.h"

namespace orva::os {
namespace {

using posix::Reason;
using posix::UniqueFd;
namespace sys = posix::sys;

// Resolution beneath the root: no absolute path, no ".." that leads out of
// it, and no symbolic link anywhere on the way, whether it points inside or
// outside: a link planted under the root never redirects a read or a write.
constexpr uint64_t kResolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;

// The reason for a failed resolution, in the administrator's words for the
// two refusals that kResolve adds.
std::string ResolveReason(int error) {
  if (error == ELOOP)
    return "a symbolic link is in the way, and links under the install root are not followed";
  if (error == EXDEV) return "the path leads out of the install root";
  return Reason(error);
}

// Splits on '/' and drops empty parts: "a//b/" gives ("a", "b"). The `<=` bound lets the last part
// be taken when `end` is npos.
std::vector<std::string> Components(const std::string& relative) {
  std::vector<std::string> parts;
  size_t begin = 0;
  while (begin <= relative.size()) {
    const size_t end = relative.find('/', begin);
    const size_t stop = end == std::string::npos ? relative.size() : end;
    if (stop > begin) parts.push_back(relative.substr(begin, stop - begin));
    if (end == std::string::npos) break;
    begin = end + 1;
  }
  return parts;
}

// "a/b/c" -> ("a/b", "c"); "c" -> ("", "c").
std::pair<std::string, std::string> SplitLast(const std::string& relative) {
  // "a/" gives ("a", ""); Stat and StatTarget turn the empty name into "." so the folder itself is
  // read.
  const size_t slash = relative.rfind('/');
  if (slash == std::string::npos) return {"", relative};
  return {relative.substr(0, slash), relative.substr(slash + 1)};
}

// Removes the hidden temporary files in the open folder `fd` and below,
// except in its folder named `keep`.
size_t RemoveTemporariesIn(int fd, const std::string& keep) {
  // fdopendir takes ownership of its descriptor and closedir closes it, so a duplicate is handed
  // over and `fd` stays open for the *at calls and the descent.
  const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return 0;
  DIR* dir = fdopendir(copy);
  if (dir == nullptr) {
    close(copy);
    return 0;
  }
  size_t removed = 0;
  std::vector<std::string> folders;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    // With AT_SYMLINK_NOFOLLOW a link is seen as itself, neither a folder nor a regular file, so
    // it is neither entered nor removed.
    if (sys::FstatAt(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // `keep` is checked only at this level; the recursive calls pass an empty name, so deeper
    // folders of that name are still cleaned.
    if (S_ISDIR(st.st_mode) && name != keep)
      folders.push_back(name);
    else if (S_ISREG(st.st_mode) && IsHiddenTempName(name) &&
             sys::UnlinkAt(fd, name.c_str(), 0) == 0)
      ++removed;
  }
  // The stream is closed before descending, so only one directory stream is open at any depth.
  closedir(dir);
  for (const std::string& name : folders) {
    const UniqueFd sub(
        sys::OpenAt(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (sub) removed += RemoveTemporariesIn(sub.get(), {});
  }
  return removed;
}

}  // namespace

// The root path itself is opened plainly from the working directory; only paths beneath it get
// kResolve. It is held in a shared pointer so that Folder("") can hand out the same descriptor.
TRootFolder::TRootFolder(std::string path) : path_(std::move(path)) {
  auto dir = std::make_shared<UniqueFd>(
      sys::OpenAt(AT_FDCWD, path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!*dir) throw Error("Unable to open the install root " + path_ + ": " + Reason(errno));
  dir_ = std::move(dir);
}

std::string TRootFolder::FullPath(const std::string& relative) const {
  // Used only to word messages.
  return relative.empty() ? path_ : JoinPath(path_, relative);
}

int TRootFolder::Resolve(const std::string& relative, int flags, mode_t mode) const {
  // An empty path resolves to the root itself as ".".
  return sys::OpenAtResolved(dir_->get(), relative.empty() ? "." : relative.c_str(),
                             flags | O_CLOEXEC, mode, kResolve);
}

std::shared_ptr<const UniqueFd> TRootFolder::Folder(const std::string& relative,
                                                    bool create) const {
  if (relative.empty()) return dir_;
  auto folder = std::make_shared<UniqueFd>(Resolve(relative, O_RDONLY | O_DIRECTORY));
  if (*folder) return folder;
  // Only a missing entry is created; a link or an escape (ELOOP, EXDEV) throws even with `create`.
  if ((errno != ENOENT && errno != ENOTDIR) || !create)
    throw Error("Unable to open folder " + FullPath(relative) + ": " + ResolveReason(errno));
  // Made one level at a time, each from the folder above it.
  std::string done;
  // A duplicate of the root is used, so replacing `current` never closes the shared descriptor.
  UniqueFd current(fcntl(dir_->get(), F_DUPFD_CLOEXEC, 0));
  for (const std::string& part : Components(relative)) {
    done = done.empty() ? part : done + "/" + part;
    // EEXIST is accepted: for "a/b" with "a" present, mkdir "a" fails with EEXIST, "a" is
    // resolved, "b" is made in it, then "a/b" is resolved.
    if (sys::MkdirAt(current.get(), part.c_str(), 0777) != 0 && errno != EEXIST)
      throw Error("Unable to create folder " + FullPath(done) + ": " + Reason(errno));
    // Re-resolving `done` from the root refuses a link standing at that name; ENOTDIR means a file
    // is there instead.
    UniqueFd next(Resolve(done, O_RDONLY | O_DIRECTORY));
    if (!next) {
      const int error = errno;
      throw Error(
          "Unable to create folder " + FullPath(done) + ": " +
          (error == ENOTDIR ? std::string("a file of that name exists") : ResolveReason(error)));
    }
    current = std::move(next);
  }
  *folder = std::move(current);
  return folder;
}

std::optional<struct stat> TRootFolder::Stat(const std::string& relative) const {
  const auto [parent, name] = SplitLast(relative);
  const UniqueFd folder(parent.empty() ? fcntl(dir_->get(), F_DUPFD_CLOEXEC, 0)
                                       : Resolve(parent, O_PATH | O_DIRECTORY));
  struct stat st {};
  if (folder &&
      sys::FstatAt(folder.get(), name.empty() ? "." : name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
    return st;
  // A name longer than the filesystem takes cannot be there either.
  if (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG) return std::nullopt;
  throw Error("Unable to read " + FullPath(relative) + ": " + ResolveReason(errno));
}

std::optional<struct stat> TRootFolder::StatTarget(const std::string& relative) const {
  const auto [parent, name] = SplitLast(relative);
  const UniqueFd folder(parent.empty() ? fcntl(dir_->get(), F_DUPFD_CLOEXEC, 0)
                                       : Resolve(parent, O_PATH | O_DIRECTORY));
  struct stat st {};
  // Without AT_SYMLINK_NOFOLLOW a link in the last place is followed, and its target is not held
  // beneath the root; a dangling or looping link (ELOOP) counts as absent.
  if (folder && sys::FstatAt(folder.get(), name.empty() ? "." : name.c_str(), &st, 0) == 0)
    return st;
  if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP || errno == ENAMETOOLONG)
    return std::nullopt;
  throw Error("Unable to read " + FullPath(relative) + ": " + ResolveReason(errno));
}

bool TRootFolder::FileExists(const std::string& relative) const {
  const auto st = Stat(relative);
  // A folder or link at the name counts as no file.
  return st && S_ISREG(st->st_mode);
}

bool TRootFolder::DeleteFile(const std::string& relative) const {
  const auto [parent, name] = SplitLast(relative);
  const UniqueFd folder(parent.empty() ? fcntl(dir_->get(), F_DUPFD_CLOEXEC, 0)
                                       : Resolve(parent, O_RDONLY | O_DIRECTORY));
  // unlinkat without AT_REMOVEDIR removes a file or a link, but a folder at the name throws.
  if (folder && sys::UnlinkAt(folder.get(), name.c_str(), 0) == 0) return true;
  if (errno == ENOENT) return false;
  throw Error("Unable to delete " + FullPath(relative) + ": " + ResolveReason(errno));
}

UniqueFd TRootFolder::OpenRead(const std::string& relative) const {
  // O_NONBLOCK keeps the open from hanging on a FIFO; a failure gives an empty descriptor with
  // errno set.
  return UniqueFd(Resolve(relative, O_RDONLY | O_NONBLOCK | O_NOCTTY));
}

posix::TFileReplacement TRootFolder::Replace(const std::string& relative, mode_t mode) const {
  const auto [parent, name] = SplitLast(relative);
  return posix::TFileReplacement(Folder(parent, true), FullPath(parent), name, mode);
}

UniqueFd TRootFolder::TryLock(const std::string& name) const {
  // The lock file is left in place after use; only the flock marks ownership.
  UniqueFd fd(Resolve(name, O_RDWR | O_CREAT | O_NOFOLLOW, 0644));
  if (!fd)
    throw Error("Unable to open the lock file " + FullPath(name) + ": " + ResolveReason(errno));
  while (sys::Flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    // Another holder gives an empty descriptor, not an error; the lock lasts as long as the
    // returned descriptor is open.
    if (errno == EWOULDBLOCK) return UniqueFd();
    if (errno != EINTR) throw Error("Unable to lock " + FullPath(name) + ": " + Reason(errno));
  }
  return fd;
}

size_t TRootFolder::RemoveStaleTemporaries(const std::string& keep) const {
  return RemoveTemporariesIn(dir_->get(), keep);
}

}  // namespace orva::os
