// The one way a file under its final name gets new content: create a hidden
// temporary beside the target (O_EXCL|O_NOFOLLOW beneath the folder's
// descriptor), write it through the descriptor that created it, flush it to
// disk, rename it over the target, flush the folder. Readers see the old file
// or the new one, never a part, and after a power loss the final name holds
// one of the two. No path is ever opened again: a link swapped in over the
// temporary name cannot redirect a write.
//
// The folder flush may be deferred into a TFolderFlushes batch that the
// caller flushes once, for many files, before it reports success.
//
// A replacement that is not committed removes its temporary file when it goes
// out of scope. The temporary name is recognisable (IsHiddenTempName), so the
// next run can remove what a killed one left. A replacement is used by one
// thread at a time; a batch by any number at once.
#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "os/posix/unique_fd.h"

namespace orva::os::posix {

// Creates a new hidden temporary file for `name` in the folder `folderFd`,
// opened for writing with `mode` (less the umask). Returns the descriptor and
// sets `tempName`; throws orva::Error naming `targetPath` and the reason.
UniqueFd CreateHiddenTemp(int folderFd, const std::string& name, mode_t mode,
                          const std::string& targetPath, std::string& tempName);

// Flushes the folder so that renames in it survive a power loss; false
// (errno set) when it could not be flushed.
bool SyncFolder(int folderFd);

// Folders whose flush after a rename was put off, each flushed once by
// Flush(). Until then a power loss may undo those renames, so the owner
// flushes before it says that the files are in place.
class TFolderFlushes {
 public:
  TFolderFlushes() = default;
  TFolderFlushes(const TFolderFlushes&) = delete;
  TFolderFlushes& operator=(const TFolderFlushes&) = delete;

  // `path` is for the message of a failed flush.
  void Add(std::shared_ptr<const UniqueFd> folder, const std::string& path);
  // Flushes every folder added since the last call, each once; when it
  // returns, every folder added before the call is on disk. Throws
  // TFileError "Unable to write to <folder>: <reason>" for the first that
  // fails, after trying all of them.
  void Flush();
  size_t Pending() const;

 private:
  struct Entry {
    std::shared_ptr<const UniqueFd> Folder;
    std::string Path;
    dev_t Device;
    ino_t Inode;
  };
  std::mutex flushing_;       // held through a whole Flush
  mutable std::mutex mutex_;  // folders_
  std::vector<Entry> folders_;
};

class TFileReplacement {
 public:
  // A replacement for `name` in the folder `folder` (kept open by the caller
  // or shared); `folderPath` is only for messages.
  TFileReplacement(std::shared_ptr<const UniqueFd> folder, std::string folderPath, std::string name,
                   mode_t mode = 0666);
  // A replacement for the file at `target`, whose folder must exist.
  explicit TFileReplacement(const std::string& target, mode_t mode = 0666);
  TFileReplacement(TFileReplacement&&) noexcept = default;
  TFileReplacement& operator=(TFileReplacement&&) noexcept = delete;
  TFileReplacement(const TFileReplacement&) = delete;
  TFileReplacement& operator=(const TFileReplacement&) = delete;
  ~TFileReplacement();

  const std::string& TargetPath() const { return target_; }
  // The temporary file's name in its folder, and its path for messages.
  const std::string& TempName() const { return temp_; }
  std::string TempPath() const;
  // The open temporary file, for writers that write on their own (a
  // download); valid until Commit or Discard.
  int fd() const { return fd_.get(); }

  // Each throws orva::Error "Unable to write to <target>: <reason>".
  void Write(const void* data, size_t size);
  void SetMode(mode_t mode);
  // Flush, rename over the target, then flush the folder, or with `deferred`
  // leave that to the batch.
  void Commit(TFolderFlushes* deferred = nullptr);
  // Removes the temporary file now; true when it is gone.
  bool Discard() noexcept;

 private:
  [[noreturn]] void Fail(int error) const;

  std::shared_ptr<const UniqueFd> folder_;
  std::string folderPath_;
  std::string name_;
  std::string target_;
  std::string temp_;
  UniqueFd fd_;
  bool done_ = false;  // committed or discarded
};

}  // namespace orva::os::posix
