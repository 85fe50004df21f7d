#include "installer/archive/zip_extractor.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "installer/archive/core_budget.h"
#include "installer/archive/early_flush.h"
#include "installer/archive/entry_writer.h"
#include "installer/archive/work_split.h"
#include "os/posix/file_calls.h"
#include "os/posix/unique_fd.h"

namespace orva::archive {
namespace {

using os::posix::UniqueFd;

// Free space kept back beyond the archive's own bytes: what the rest of the
// machine needs to keep running while modules are unpacked.
constexpr zip_uint64_t kFreeSpaceMargin = 64ull << 20;

// More writers than this gain nothing on one disk.
constexpr size_t kMaxWriters = 8;

// a + b, or the largest value where the sum would not fit.
zip_uint64_t SaturatingAdd(zip_uint64_t a, zip_uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

class Extractor {
 public:
  Extractor(const std::string& zipFile, std::string displayName, const os::TRootFolder& root,
            TOverwriteMode mode, std::function<bool()> cancelled, std::string placeLast,
            std::function<void(uint64_t)> reserve, TCoreBudget& cores)
      : zipFile_(zipFile),
        cores_(cores),
        placeLast_(std::move(placeLast)),
        reserve_(std::move(reserve)),
        job_(std::move(displayName), root, std::move(cancelled)),
        root_(root),
        mode_(mode),
        zip_(OpenZip(zipFile, job_.Display)) {}

  // The files that took their names, in that order.
  std::vector<TWrittenFile> Written() const {
    std::vector<TWrittenFile> written;
    for (const TPendingFile& file : pending_)
      written.push_back({Joined(file.Folder, file.Target), file.Size, file.Mode, file.Sha256});
    return written;
  }

  // Files are written under temporary names first, by several writers at
  // once, and flushed to disk in one go (a sync per filesystem instead of one
  // per file, which costs a journal commit each); only then do they take
  // their final names, in entry order, and the renames are flushed the same
  // way. A failure removes every temporary file not yet renamed.
  void Run() {
    Plan();
    try {
      WriteAndRename();
    } catch (const std::exception& e) {
      // The failure is what the caller hears of; a temporary file that
      // cannot be removed is named with it (the next run's clean-up removes
      // it), so that nothing is left under the root unsaid.
      const std::string left = RemoveUnrenamed();
      if (left.empty()) throw;
      throw Error(std::string(e.what()) + "; " + left);
    }
  }

 private:
  void WriteAndRename() {
    std::vector<size_t> files;
    for (size_t i = 0; i < plan_.size(); ++i) {
      const TPlannedEntry& entry = plan_[i];
      if (entry.Path.IsDirectory)
        MakeFolder(entry);
      else if (!entry.Keep)
        files.push_back(i);
    }
    WriteFiles(files);
    SyncFilesystems();
    TFolderCache folders(root_);
    for (; renamed_ < pending_.size(); ++renamed_) {
      const TPendingFile& file = pending_[renamed_];
      std::shared_ptr<const UniqueFd> folder;
      try {
        folder = folders.Get(file.Folder, false);
      } catch (const std::exception& e) {
        FailEntry(file.Name, std::string("cannot be unpacked: ") + e.what());
      }
      if (os::posix::sys::RenameAt(folder->get(), file.Temp.c_str(), folder->get(),
                                   file.Target.c_str()) != 0)
        FailEntry(file.Name,
                  "cannot be unpacked: " + root_.FullPath(Joined(file.Folder, file.Target)) + ": " +
                      std::strerror(errno));
    }
    SyncFilesystems();
  }

  [[noreturn]] void Fail(const std::string& why) const { FailArchive(job_.Display, why); }
  [[noreturn]] void FailEntry(const std::string& name, const std::string& why) const {
    archive::FailEntry(job_.Display, name, why);
  }

  // `name` in `folder`, relative to the root.
  static std::string Joined(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "/" + name;
  }

  // Writes the files at the plan positions `files` on as many threads as the
  // core budget lends (this one included), each with its own handle on the
  // archive. The archive's first failing file, in entry order, is thrown
  // once every writer has stopped and their temporary files are listed for
  // removal.
  void WriteFiles(const std::vector<size_t>& files) {
    if (files.empty()) return;
    const TCoreLoan loan =
        cores_.Borrow(static_cast<unsigned>(std::min(kMaxWriters, files.size())));
    const size_t count = std::max(1u, loan.Count());
    std::vector<uint64_t> sizes;
    for (const size_t i : files) sizes.push_back(plan_[i].Size);
    std::vector<std::vector<size_t>> split = SplitBySize(sizes, count);
    for (auto& positions : split)
      for (size_t& p : positions) p = files[p];

    std::vector<std::unique_ptr<TEntryWriter>> writers;
    for (size_t w = 0; w < count; ++w) writers.push_back(std::make_unique<TEntryWriter>(job_));
    writers[0]->SetZip(std::move(zip_));
    const zip_uint64_t entries = entries_;
    std::mutex failureLock;
    std::optional<size_t> failedAt;
    std::exception_ptr failure;
    auto work = [&](size_t w) {
      TEntryWriter& writer = *writers[w];
      try {
        if (!writer.HasZip()) writer.Open(zipFile_, entries);
        writer.Write(plan_, split[w]);
      } catch (...) {
        const size_t position = writer.Current();
        std::lock_guard lock(failureLock);
        if (!failedAt || position < *failedAt) {
          failedAt = position;
          failure = std::current_exception();
        }
        job_.StopBefore(position);
      }
    };
    const TEarlyFlush earlyFlush(root_.Folder("", false)->get(), job_.Written);
    std::vector<std::jthread> threads;
    size_t started = 1;
    for (; started < count; ++started) {
      try {
        threads.emplace_back(work, started);
      } catch (const std::system_error&) {
        // No more threads now: this thread writes the remaining shares itself.
        break;
      }
    }
    work(0);
    for (size_t w = started; w < count; ++w) work(w);
    for (auto& thread : threads) thread.join();

    for (auto& writer : writers) {
      for (auto& file : writer->Pending) pending_.push_back(std::move(file));
      for (auto& [device, fd] : writer->Filesystems)
        filesystems_.try_emplace(device, std::move(fd));
    }
    std::sort(pending_.begin(), pending_.end(),
              [](const TPendingFile& a, const TPendingFile& b) { return a.Position < b.Position; });
    if (failure) std::rethrow_exception(failure);
    // The version-bearing file goes last: until it has its name, the module
    // still reads as the old version.
    if (!placeLast_.empty())
      std::stable_partition(pending_.begin(), pending_.end(), [this](const TPendingFile& file) {
        return Joined(file.Folder, file.Target) != placeLast_;
      });
  }

  void SyncFilesystems() const {
    for (const auto& [device, fd] : filesystems_) {
      if (os::posix::sys::Syncfs(fd.get()) != 0)
        Fail("cannot be unpacked: " + root_.Path() + ": " + std::strerror(errno));
    }
  }

  // Removes the temporary files not yet renamed. Returns "" when all are
  // gone, otherwise what stayed and why.
  std::string RemoveUnrenamed() noexcept {
    std::string left;
    size_t count = 0;
    try {
      TFolderCache folders(root_);
      for (size_t i = renamed_; i < pending_.size(); ++i) {
        const TPendingFile& file = pending_[i];
        std::string why;
        try {
          const auto folder = folders.Get(file.Folder, false);
          if (os::posix::sys::UnlinkAt(folder->get(), file.Temp.c_str(), 0) != 0 && errno != ENOENT)
            why = std::strerror(errno);
        } catch (const std::exception& e) {
          why = e.what();
        }
        if (why.empty()) continue;
        if (count++ == 0) left = root_.FullPath(Joined(file.Folder, file.Temp)) + ": " + why;
      }
    } catch (const std::exception& e) {
      return "its temporary files could not be removed: " + std::string(e.what());
    }
    if (count == 0) return {};
    return std::to_string(count) + " temporary file" + (count == 1 ? "" : "s") +
           " could not be removed (the next run removes " + (count == 1 ? "it" : "them") +
           "), the first " + left;
  }

  // Every check that can refuse the archive runs here, before any write.
  void Plan() {
    const zip_int64_t count = zip_get_num_entries(zip_.get(), 0);
    if (count < 0) Fail("cannot be read");
    ReadNameLimits();
    entries_ = static_cast<zip_uint64_t>(count);
    std::set<std::string> targets;  // omNever: files an earlier entry writes
    for (zip_uint64_t i = 0; i < entries_; ++i) {
      const char* raw = zip_get_name(zip_.get(), i, 0);
      if (raw == nullptr) Fail("has an entry without a readable name");
      TPlannedEntry entry;
      entry.Index = i;
      entry.Name = raw;
      if (auto problem = EntryNameProblem(entry.Name))
        FailEntry(entry.Name, "is refused: " + *problem);
      entry.Path = SplitEntryName(entry.Name);
      RefuseWhatTheFilesystemCannotName(entry);
      zip_stat_t st;
      zip_stat_init(&st);
      if (zip_stat_index(zip_.get(), i, 0, &st) != 0 || (st.valid & ZIP_STAT_SIZE) == 0)
        FailEntry(entry.Name, "is refused: its size is not declared");
      entry.Size = entry.Path.IsDirectory ? 0 : st.size;
      zip_uint8_t opsys = 0;
      zip_uint32_t attributes = 0;
      if (zip_file_get_external_attributes(zip_.get(), i, 0, &opsys, &attributes) == 0 &&
          opsys == ZIP_OPSYS_UNIX) {
        const auto unixMode = static_cast<mode_t>(attributes >> 16);
        if (S_ISLNK(unixMode)) FailEntry(entry.Name, "is refused: Symbolic link entry");
        if ((unixMode & 0777) != 0) entry.Mode = unixMode & 0777;
      }
      if (entry.Path.Components.empty()) continue;  // the root itself
      RefuseKindConflicts(entry);
      const bool exists = CheckAgainstDisk(entry);
      // An earlier entry of the same name counts as existing, as it would once renamed.
      if (mode_ == TOverwriteMode::omNever && !entry.Path.IsDirectory)
        entry.Keep =
            exists ||
            !targets.insert(JoinRelative(entry.Path.Components, entry.Path.Components.size()))
                 .second;
      plan_.push_back(std::move(entry));
    }
    RefuseWhatDoesNotFit();
    if (reserve_) {
      zip_uint64_t bytes = 0;
      for (const auto& entry : plan_)
        if (!entry.Path.IsDirectory && !entry.Keep) bytes = SaturatingAdd(bytes, entry.Size);
      reserve_(bytes);
    }
  }

  // The longest name and path the root's filesystem takes, read once.
  void ReadNameLimits() {
    const int fd = root_.Folder("", false)->get();
    errno = 0;
    const long name = ::fpathconf(fd, _PC_NAME_MAX);
    if (name > 0) nameMax_ = static_cast<size_t>(name);
    const long path = ::fpathconf(fd, _PC_PATH_MAX);
    if (path > 0) pathMax_ = static_cast<size_t>(path);
  }

  // A name the filesystem cannot hold would fail at its rename, after other
  // files of the archive took their names: refused here, before any write.
  void RefuseWhatTheFilesystemCannotName(const TPlannedEntry& entry) const {
    for (const std::string& part : entry.Path.Components)
      if (part.size() > nameMax_)
        FailEntry(entry.Name, "is refused: its name \"" + part + "\" is " +
                                  std::to_string(part.size()) + " bytes long, and " + root_.Path() +
                                  " takes names of at most " + std::to_string(nameMax_) + " bytes");
    // The full path, with its terminating NUL, must fit as well.
    const std::string full =
        root_.FullPath(JoinRelative(entry.Path.Components, entry.Path.Components.size()));
    if (full.size() + 1 > pathMax_)
      FailEntry(entry.Name, "is refused: its path under " + root_.Path() + " is " +
                                std::to_string(full.size()) + " bytes long, more than the " +
                                std::to_string(pathMax_ - 1) + " bytes its filesystem takes");
  }

  // One name cannot be a file for one entry and a folder for another ("a"
  // and "a/b"); found here, before any write, whatever the entries' order.
  void RefuseKindConflicts(const TPlannedEntry& entry) {
    const auto& parts = entry.Path.Components;
    std::string path;
    for (size_t n = 0; n < parts.size(); ++n) {
      path += (n ? "/" : "") + parts[n];
      const bool folder = n + 1 < parts.size() || entry.Path.IsDirectory;
      const auto [it, added] = kinds_.emplace(path, folder);
      if (!added && it->second != folder)
        FailEntry(entry.Name,
                  "is refused: \"" + path + "\" is both a file and a folder in the archive");
    }
  }

  // A link on the entry's path is never written through, a folder is never
  // replaced by a file and a file never by a folder. A link as the last
  // component of a file entry is replaced, not followed. True when something
  // is already at the entry's own name.
  bool CheckAgainstDisk(const TPlannedEntry& entry) {
    const auto& parts = entry.Path.Components;
    for (size_t n = 1; n <= parts.size(); ++n) {
      const std::string relative = JoinRelative(parts, n);
      const bool folder = n < parts.size() || entry.Path.IsDirectory;
      // A folder on the way is looked at once for all the entries under it.
      if (folder) {
        if (const auto seen = folders_.find(relative); seen != folders_.end()) {
          if (!seen->second) return false;
          continue;
        }
      }
      const std::string path = root_.FullPath(relative);
      std::optional<struct stat> st;
      try {
        st = root_.Stat(relative);
      } catch (const std::exception& e) {
        FailEntry(entry.Name, std::string("cannot be unpacked: ") + e.what());
      }
      if (folder) folders_.emplace(relative, st.has_value());
      if (!st) return false;  // nothing further exists
      if (S_ISLNK(st->st_mode) && folder)
        FailEntry(entry.Name, "is refused: Cannot extract through symlink " + path);
      if (folder && !S_ISDIR(st->st_mode))
        FailEntry(entry.Name, "is refused: " + path + " exists and is not a folder");
      if (!folder && S_ISDIR(st->st_mode))
        FailEntry(entry.Name, "is refused: " + path + " exists and is a folder");
    }
    return true;
  }

  // The declared sizes, each rounded up to whole blocks, and a margin must fit
  // the free space of the root's filesystem: a small archive that unpacks to
  // more than the disk holds is refused before it fills the disk.
  void RefuseWhatDoesNotFit() const {
    struct statvfs fs {};
    if (::fstatvfs(root_.Folder("", false)->get(), &fs) != 0)
      Fail("cannot be unpacked: " + root_.Path() + ": " + std::strerror(errno));
    const zip_uint64_t block = fs.f_frsize != 0 ? fs.f_frsize : 4096;
    zip_uint64_t needed = kFreeSpaceMargin;
    for (const auto& entry : plan_) {
      const zip_uint64_t blocks = entry.Size / block + (entry.Size % block != 0 ? 1 : 0);
      needed = SaturatingAdd(needed, blocks > UINT64_MAX / block ? UINT64_MAX : blocks * block);
    }
    const zip_uint64_t available = static_cast<zip_uint64_t>(fs.f_bavail) * block;
    if (needed > available)
      Fail("cannot be unpacked: its files need " + std::to_string(needed - kFreeSpaceMargin) +
           " bytes and " + root_.Path() + " has " + std::to_string(available) +
           " bytes free (at least " + std::to_string(kFreeSpaceMargin >> 20) +
           " MiB must stay free)");
  }

  void MakeFolder(const TPlannedEntry& entry) const {
    try {
      root_.Folder(JoinRelative(entry.Path.Components, entry.Path.Components.size()), true);
    } catch (const std::exception& e) {
      FailEntry(entry.Name, std::string("cannot be unpacked: ") + e.what());
    }
  }

  std::string zipFile_;
  TCoreBudget& cores_;
  std::string placeLast_;                  // relative path of the file renamed last
  std::function<void(uint64_t)> reserve_;  // hears the bytes to be written
  size_t nameMax_ = 255;
  size_t pathMax_ = 4096;
  TExtractionJob job_;
  const os::TRootFolder& root_;
  TOverwriteMode mode_;
  ZipPtr zip_;  // for the checks; then the first writer's
  zip_uint64_t entries_ = 0;
  std::vector<TPlannedEntry> plan_;
  std::vector<TPendingFile> pending_;  // in entry order once written
  std::map<std::string, bool> kinds_;  // entry path -> is a folder
  // Folder paths looked at by the checks -> found (as a folder: anything
  // else refuses the archive).
  std::unordered_map<std::string, bool> folders_;
  size_t renamed_ = 0;
  std::map<dev_t, UniqueFd> filesystems_;
};

}  // namespace

std::vector<TWrittenFile> ExtractZip(const std::string& zipFile, const std::string& displayName,
                                     const os::TRootFolder& root, TOverwriteMode mode,
                                     const std::function<bool()>& cancelled,
                                     const std::string& placeLast,
                                     const std::function<void(uint64_t)>& reserve,
                                     TCoreBudget* cores) {
  std::optional<TCoreBudget> own;
  if (cores == nullptr) cores = &own.emplace();
  Extractor extractor(zipFile, displayName, root, mode, cancelled, placeLast, reserve, *cores);
  extractor.Run();
  return extractor.Written();
}

std::vector<TWrittenFile> ExtractZip(const std::string& zipFile, const std::string& displayName,
                                     const std::string& root, TOverwriteMode mode,
                                     TCoreBudget* cores) {
  return ExtractZip(zipFile, displayName, os::TRootFolder(root), mode, {}, {}, {}, cores);
}

}  // namespace orva::archive
