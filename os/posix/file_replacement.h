// The one way a file under its final name gets new content: write it beside
// the target under a hidden temporary name, flush it to disk, rename it over
// the target, flush the folder. Readers see the old file or the new one,
// never a part, and after a power loss the final name holds one of the two.
//
// A replacement that is not committed removes its temporary file when it goes
// out of scope. The temporary name is recognisable (IsHiddenTempName), so the
// next run can remove what a killed one left.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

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

class TFileReplacement {
 public:
  // A replacement for `name` in the folder `folder` (kept open by the caller
  // or shared); `folderPath` is only for messages and TempPath().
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
  std::string TempPath() const;
  // The open temporary file; -1 after CloseFile.
  int fd() const { return fd_.get(); }

  // Each throws orva::Error "Unable to write to <target>: <reason>".
  void Write(const void* data, size_t size);
  void SetMode(mode_t mode);
  // Closes the descriptor, for content written by someone else under
  // TempPath() (a download); Commit opens it again for the flush.
  void CloseFile();
  // Flush, rename over the target, flush the folder.
  void Commit();
  // Removes the temporary file now; true when it is gone.
  bool Discard() noexcept;

 private:
  [[noreturn]] void Fail(int error) const;
  void Flush();

  std::shared_ptr<const UniqueFd> folder_;
  std::string folderPath_;
  std::string name_;
  std::string target_;
  std::string temp_;
  UniqueFd fd_;
  bool done_ = false;  // committed or discarded
};

}  // namespace orva::os::posix
