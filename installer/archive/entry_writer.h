// The writing side of unpacking an archive (zip_extractor.cpp plans and
// checks, then hands the files out to several of these, one per thread). A
// writer reads through its own libzip handle and writes each file it is given
// under a hidden temporary name beside its target; the extractor renames them
// once every writer is done and the files are on disk.
#pragma once

#include <sys/types.h>
#include <zip.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/error.h"
#include "installer/archive/entry_name.h"
#include "installer/file_digest.h"
#include "os/posix/unique_fd.h"
#include "os/root_folder.h"

namespace orva::archive {

struct ZipCloser {
  void operator()(zip_t* za) const { zip_discard(za); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

[[noreturn]] void FailArchive(const std::string& display, const std::string& why);
[[noreturn]] void FailEntry(const std::string& display, const std::string& name,
                            const std::string& why);

// The first `count` of `parts` joined with "/": a path relative to the root.
std::string JoinRelative(const std::vector<std::string>& parts, size_t count);

// Opens the archive for reading. Throws orva::Error "Archive <display> cannot
// be opened: <reason>".
ZipPtr OpenZip(const std::string& zipFile, const std::string& display);

struct TPlannedEntry {
  zip_uint64_t Index = 0;
  std::string Name;
  TEntryPath Path;
  zip_uint64_t Size = 0;       // declared uncompressed size
  std::optional<mode_t> Mode;  // permission bits from a Unix archive
  bool Keep = false;           // the file on disk stays as it is
};

// A file written under its temporary name, waiting for its final one.
struct TPendingFile {
  size_t Position = 0;  // in the plan; files take their names in this order
  std::string Folder;   // relative to the root
  std::string Temp;     // names inside Folder
  std::string Target;
  std::string Name;  // the entry's name, for messages
  // As written: the bytes' count and digest, and the permission bits set.
  uint64_t Size = 0;
  mode_t Mode = 0;
  std::string Sha256;
};

// Folders under the root by relative path, kept open for the next file in
// the same folder instead of resolved again for every file. Only a few stay
// open at a time, so an archive of many folders does not use up the
// process's descriptors.
class TFolderCache {
 public:
  explicit TFolderCache(const os::TRootFolder& root) : root_(root) {}
  // As TRootFolder::Folder.
  std::shared_ptr<const os::posix::UniqueFd> Get(const std::string& relative, bool create);

 private:
  const os::TRootFolder& root_;
  std::unordered_map<std::string, std::shared_ptr<const os::posix::UniqueFd>> open_;
};

// What the writers of one archive share.
struct TExtractionJob {
  TExtractionJob(std::string display, const os::TRootFolder& root, std::function<bool()> cancelled);
  const std::string Display;
  const os::TRootFolder& Root;
  const std::function<bool()> Cancelled;  // may be empty
  // Read once per archive: the umask() call would briefly change the mask for
  // every thread of the process.
  const mode_t Umask;
  // No file at this plan position or beyond is written any more. A failure
  // lowers it to its own position, so the others still write every file
  // before it and the failure reported is the archive's first, whatever the
  // threads' timing; a cancel lowers it to 0.
  std::atomic<size_t> StopAt{SIZE_MAX};
  std::atomic<uint64_t> Written{0};  // bytes, by all writers
  void StopBefore(size_t position);
};

class TEntryWriter {
 public:
  explicit TEntryWriter(TExtractionJob& job) : job_(job), folders_(job.Root) {}

  // The writer's own handle on the archive: libzip handles are not shared
  // between threads.
  void SetZip(ZipPtr zip) { zip_ = std::move(zip); }
  bool HasZip() const { return zip_ != nullptr; }
  // Opens a handle of its own, which must list the `entries` entries that
  // were checked.
  void Open(const std::string& zipFile, zip_uint64_t entries);

  // Writes the plan's files at `positions` (increasing) under temporary
  // names, until done or until the job stops before one. Throws orva::Error naming the
  // archive and the entry; TExtractionCancelled when the job's cancel check
  // says so (asked before each file).
  void Write(const std::vector<TPlannedEntry>& plan, const std::vector<size_t>& positions);

  // The plan position of the file being written (or last written).
  size_t Current() const { return current_; }

  // Every temporary file made, the failed one included.
  std::vector<TPendingFile> Pending;
  // One open file per filesystem written to, for the flushes.
  std::map<dev_t, os::posix::UniqueFd> Filesystems;

 private:
  void WriteFile(const TPlannedEntry& entry, size_t position);
  // False when the job stopped before the entry was read to its end.
  bool Copy(const TPlannedEntry& entry, size_t position, int fd, const std::string& target,
            TSha256Stream& digest);

  TExtractionJob& job_;
  TFolderCache folders_;
  ZipPtr zip_;
  size_t current_ = 0;
  std::vector<char> buffer_ = std::vector<char>(1 << 16);  // one for all entries
  TSha256Stream digest_;                                   // one for all entries
};

}  // namespace orva::archive
