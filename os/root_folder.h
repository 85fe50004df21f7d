// The install root as one object: a descriptor of the root folder and every
// file operation under it by a path relative to it ("a/b.dll", "/" between
// components). Nothing under the root is reached by a full path, so the rules
// for resolving a path beneath the root live in one place (root_folder.cpp),
// and a root that is renamed or replaced during a run does not redirect the
// run's writes.
//
// Paths given to these operations come from the catalogue and from archives;
// a path that would leave the root fails with the system's reason (EXDEV).
// Every operation may be called from any thread.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "os/posix/file_replacement.h"
#include "os/posix/unique_fd.h"

namespace orva::os {

class TRootFolder {
 public:
  // Opens the existing folder `path`. Throws orva::Error naming it.
  explicit TRootFolder(std::string path);

  const std::string& Path() const { return path_; }
  // The root's path joined with `relative`: for messages and for programs
  // that are started by name.
  std::string FullPath(const std::string& relative) const;

  // A folder under the root ("" is the root itself), opened for reading and
  // flushing. With `create`, missing folders on the way are made (0777 less
  // the umask). Throws orva::Error "Unable to create folder <path>: <reason>"
  // or "Unable to open folder <path>: <reason>".
  std::shared_ptr<const posix::UniqueFd> Folder(const std::string& relative, bool create) const;

  // What is at `relative`, a final link not followed; nullopt when nothing is
  // there (or a folder on the way is missing). Throws on any other failure.
  std::optional<struct stat> Stat(const std::string& relative) const;
  bool FileExists(const std::string& relative) const;  // a regular file
  // What a final symbolic link at `relative` points to, followed only to
  // learn whether anything is there: nullopt when nothing is (a dangling
  // link, or no entry at all). The folders on the way are resolved beneath
  // the root as for Stat. Throws on any other failure.
  std::optional<struct stat> StatTarget(const std::string& relative) const;
  // Removes a file: true when removed, false when there was none. Throws
  // orva::Error "Unable to delete <path>: <reason>" otherwise.
  bool DeleteFile(const std::string& relative) const;
  // Opens a file for reading without blocking (a FIFO in a file's place
  // never holds the caller); an empty descriptor (errno set) when it cannot.
  // What was opened may be any kind of file: callers check with fstat.
  posix::UniqueFd OpenRead(const std::string& relative) const;

  // A new version of the file `relative`, written beside it (its folder is
  // created when missing), that takes its name on Commit.
  posix::TFileReplacement Replace(const std::string& relative, mode_t mode) const;

  // Takes the exclusive advisory lock of the file `name` in the root (made
  // when missing, never removed). Returns the descriptor that holds the lock
  // until it is closed, or an empty one when another process holds it.
  // Throws orva::Error when the lock file cannot be opened or locked.
  posix::UniqueFd TryLock(const std::string& name) const;

  // Removes the hidden temporary files (IsHiddenTempName) that an interrupted
  // run left anywhere under the root, without following links, except in
  // the root's folder named `keep` (when not empty), whose owner removes its
  // own. Returns how many were removed; a file that cannot be removed is left
  // and skipped.
  size_t RemoveStaleTemporaries(const std::string& keep = {}) const;

 private:
  // The one place where a relative path is resolved beneath the root.
  int Resolve(const std::string& relative, int flags, mode_t mode = 0) const;

  std::string path_;
  std::shared_ptr<const posix::UniqueFd> dir_;
};

}  // namespace orva::os
