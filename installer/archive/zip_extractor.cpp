#include "installer/archive/zip_extractor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "core/error.h"
#include "installer/archive/entry_name.h"
#include "installer/os/posix/file_calls.h"
#include "installer/os/posix/file_replacement.h"
#include "installer/os/posix/unique_fd.h"

namespace orva::archive {
namespace {

using os::posix::UniqueFd;

struct ZipCloser {
  void operator()(zip_t* za) const { zip_discard(za); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* zf) const { zip_fclose(zf); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;
using ZipFilePtr = std::unique_ptr<zip_file_t, ZipFileCloser>;

// A file written under its temporary name, waiting for its final one.
struct PendingFile {
  std::string Folder;  // relative to the root
  std::string Temp;    // names inside Folder
  std::string Target;
  std::string Name;  // the entry's name, for messages
};

struct PlannedEntry {
  zip_uint64_t Index = 0;
  std::string Name;
  TEntryPath Path;
  zip_uint64_t Size = 0;       // declared uncompressed size
  std::optional<mode_t> Mode;  // permission bits from a Unix archive
};

// Free space kept back beyond the archive's own bytes: what the rest of the
// machine needs to keep running while modules are unpacked.
constexpr zip_uint64_t kFreeSpaceMargin = 64ull << 20;

// a + b, or the largest value where the sum would not fit.
zip_uint64_t SaturatingAdd(zip_uint64_t a, zip_uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

std::string JoinRelative(const std::vector<std::string>& parts, size_t count) {
  std::string path;
  for (size_t i = 0; i < count; ++i) {
    if (!path.empty()) path += '/';
    path += parts[i];
  }
  return path;
}

class Extractor {
 public:
  Extractor(const std::string& zipFile, std::string displayName, const os::TRootFolder& root,
            TOverwriteMode mode)
      : display_(std::move(displayName)), root_(root), mode_(mode) {
    int err = 0;
    zip_.reset(zip_open(zipFile.c_str(), ZIP_RDONLY, &err));
    if (!zip_) {
      zip_error_t error;
      zip_error_init_with_code(&error, err);
      const std::string why = zip_error_strerror(&error);
      zip_error_fini(&error);
      Fail("cannot be opened: " + why);
    }
  }

  // Files are written under temporary names first and flushed to disk in one
  // go (a sync per filesystem instead of one per file, which costs a journal
  // commit each); only then do they take their final names, in entry order,
  // and the renames are flushed the same way. A failure removes every
  // temporary file not yet renamed.
  void Run() {
    Plan();
    struct RemoveLeftovers {
      Extractor& self;
      ~RemoveLeftovers() { self.RemoveUnrenamed(); }
    } removeLeftovers{*this};
    for (const auto& entry : plan_) {
      if (entry.Path.IsDirectory)
        MakeFolders(entry.Path.Components, entry.Path.Components.size(), entry.Name);
      else
        WriteFile(entry);
    }
    SyncFilesystems();
    std::shared_ptr<const UniqueFd> folder;
    std::string folderName;
    for (; renamed_ < pending_.size(); ++renamed_) {
      const PendingFile& file = pending_[renamed_];
      try {
        if (!folder || folderName != file.Folder) {
          folder = root_.Folder(file.Folder, false);
          folderName = file.Folder;
        }
      } catch (const std::exception& e) {
        FailEntry(file.Name, std::string("cannot be unpacked: ") + e.what());
      }
      if (os::posix::sys::RenameAt(folder->get(), file.Temp.c_str(), folder->get(),
                                   file.Target.c_str()) != 0)
        FailEntry(file.Name, "cannot be unpacked: " + root_.FullPath(Joined(file)) + ": " +
                                 std::strerror(errno));
    }
    SyncFilesystems();
  }

 private:
  [[noreturn]] void Fail(const std::string& why) const {
    throw Error("Archive " + display_ + " " + why);
  }
  [[noreturn]] void FailEntry(const std::string& name, const std::string& why) const {
    throw Error("Archive " + display_ + ": entry \"" + name + "\" " + why);
  }

  static std::string Joined(const PendingFile& file) {
    return file.Folder.empty() ? file.Target : file.Folder + "/" + file.Target;
  }

  void SyncFilesystems() const {
    for (const auto& [device, fd] : filesystems_) {
      if (os::posix::sys::Syncfs(fd.get()) != 0)
        Fail("cannot be unpacked: " + root_.Path() + ": " + std::strerror(errno));
    }
  }

  void RemoveUnrenamed() noexcept {
    std::shared_ptr<const UniqueFd> folder;
    std::string folderName;
    for (size_t i = renamed_; i < pending_.size(); ++i) {
      const PendingFile& file = pending_[i];
      try {
        if (!folder || folderName != file.Folder) {
          folder = root_.Folder(file.Folder, false);
          folderName = file.Folder;
        }
        os::posix::sys::UnlinkAt(folder->get(), file.Temp.c_str(), 0);
      } catch (...) {
        // A folder that cannot be opened keeps its temporary file; the next
        // run's clean-up removes it.
      }
    }
  }

  // Every check that can refuse the archive runs here, before any write.
  void Plan() {
    const zip_int64_t count = zip_get_num_entries(zip_.get(), 0);
    if (count < 0) Fail("cannot be read");
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
      const char* raw = zip_get_name(zip_.get(), i, 0);
      if (raw == nullptr) Fail("has an entry without a readable name");
      PlannedEntry entry;
      entry.Index = i;
      entry.Name = raw;
      if (auto problem = EntryNameProblem(entry.Name))
        FailEntry(entry.Name, "is refused: " + *problem);
      entry.Path = SplitEntryName(entry.Name);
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
      CheckAgainstDisk(entry);
      plan_.push_back(std::move(entry));
    }
    RefuseWhatDoesNotFit();
  }

  // One name cannot be a file for one entry and a folder for another ("a"
  // and "a/b"); found here, before any write, whatever the entries' order.
  void RefuseKindConflicts(const PlannedEntry& entry) {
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
  // component of a file entry is replaced, not followed.
  void CheckAgainstDisk(const PlannedEntry& entry) const {
    const auto& parts = entry.Path.Components;
    for (size_t n = 1; n <= parts.size(); ++n) {
      const std::string relative = JoinRelative(parts, n);
      const std::string path = root_.FullPath(relative);
      std::optional<struct stat> st;
      try {
        st = root_.Stat(relative);
      } catch (const std::exception& e) {
        FailEntry(entry.Name, std::string("cannot be unpacked: ") + e.what());
      }
      if (!st) return;  // nothing further exists
      const bool folder = n < parts.size() || entry.Path.IsDirectory;
      if (S_ISLNK(st->st_mode) && folder)
        FailEntry(entry.Name, "is refused: Cannot extract through symlink " + path);
      if (folder && !S_ISDIR(st->st_mode))
        FailEntry(entry.Name, "is refused: " + path + " exists and is not a folder");
      if (!folder && S_ISDIR(st->st_mode))
        FailEntry(entry.Name, "is refused: " + path + " exists and is a folder");
    }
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

  std::shared_ptr<const UniqueFd> MakeFolders(const std::vector<std::string>& parts, size_t count,
                                              const std::string& name) {
    const std::string relative = JoinRelative(parts, count);
    try {
      return root_.Folder(relative, true);
    } catch (const std::exception& e) {
      FailEntry(name, std::string("cannot be unpacked: ") + e.what());
    }
  }

  void WriteFile(const PlannedEntry& entry) {
    const auto& parts = entry.Path.Components;
    const std::shared_ptr<const UniqueFd> folder = MakeFolders(parts, parts.size() - 1, entry.Name);
    const std::string relative = JoinRelative(parts, parts.size());
    const std::string target = root_.FullPath(relative);
    struct stat st {};
    // An earlier entry of the same name counts as existing, as it would once renamed.
    if (mode_ == TOverwriteMode::omNever &&
        (os::posix::sys::FstatAt(folder->get(), parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) ==
             0 ||
         !pendingTargets_.insert(relative).second))
      return;

    std::string temp;
    UniqueFd fd;
    try {
      fd = os::posix::CreateHiddenTemp(folder->get(), parts.back(), 0600, target, temp);
    } catch (const std::exception& e) {
      FailEntry(entry.Name, std::string("cannot be unpacked: ") + e.what());
    }
    pending_.push_back({JoinRelative(parts, parts.size() - 1), temp, parts.back(), entry.Name});
    Copy(entry, fd.get(), target);
    // Stored modes get the same umask as every other file the installer writes:
    // a 0777 entry must not become a world-writable program.
    const mode_t mode = entry.Mode.value_or(0666) & ~umask_;
    struct stat written {};
    if (os::posix::sys::Fchmod(fd.get(), mode) != 0 ||
        os::posix::sys::Fstat(fd.get(), &written) != 0)
      FailEntry(entry.Name, "cannot be unpacked: " + target + ": " + std::strerror(errno));
    // One open file per filesystem written to, for the flushes.
    if (filesystems_.count(written.st_dev) == 0) {
      UniqueFd keep(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
      if (!keep)
        FailEntry(entry.Name, "cannot be unpacked: " + target + ": " + std::strerror(errno));
      filesystems_.emplace(written.st_dev, std::move(keep));
    }
    if (!fd.Reset())
      FailEntry(entry.Name, "cannot be unpacked: " + target + ": " + std::strerror(errno));
  }

  void Copy(const PlannedEntry& entry, int fd, const std::string& target) {
    ZipFilePtr file(zip_fopen_index(zip_.get(), entry.Index, 0));
    if (!file) FailEntry(entry.Name, std::string("cannot be read: ") + zip_strerror(zip_.get()));
    zip_uint64_t total = 0;
    for (;;) {
      // Reading to the end (0) is what makes libzip check the CRC.
      const zip_int64_t n = zip_fread(file.get(), buffer_.data(), buffer_.size());
      if (n == 0) break;
      if (n < 0)
        FailEntry(entry.Name, std::string("cannot be read: ") + zip_file_strerror(file.get()));
      // The free-space check trusted the declared size: never write past it.
      total += static_cast<zip_uint64_t>(n);
      if (total > entry.Size)
        FailEntry(entry.Name, "is refused: it holds more than its declared size of " +
                                  std::to_string(entry.Size) + " bytes");
      if (!os::posix::WriteAll(fd, buffer_.data(), static_cast<size_t>(n)))
        FailEntry(entry.Name, "cannot be unpacked: " + target + ": " + std::strerror(errno));
    }
    if (total != entry.Size)
      FailEntry(entry.Name, "is refused: it holds " + std::to_string(total) +
                                " bytes, not its declared size of " + std::to_string(entry.Size));
  }

  std::string display_;
  const os::TRootFolder& root_;
  TOverwriteMode mode_;
  ZipPtr zip_;
  std::vector<PlannedEntry> plan_;
  std::vector<PendingFile> pending_;
  std::set<std::string> pendingTargets_;  // omNever only
  std::map<std::string, bool> kinds_;     // entry path -> is a folder
  // Read once per archive: the umask() call would briefly change the mask for
  // every thread of the process.
  mode_t umask_ = os::posix::ProcessUmask();
  size_t renamed_ = 0;
  std::map<dev_t, UniqueFd> filesystems_;
  std::vector<char> buffer_ = std::vector<char>(1 << 16);  // one for all entries
};

}  // namespace

void ExtractZip(const std::string& zipFile, const std::string& displayName,
                const os::TRootFolder& root, TOverwriteMode mode) {
  Extractor(zipFile, displayName, root, mode).Run();
}

void ExtractZip(const std::string& zipFile, const std::string& displayName, const std::string& root,
                TOverwriteMode mode) {
  ExtractZip(zipFile, displayName, os::TRootFolder(root), mode);
}

}  // namespace orva::archive
