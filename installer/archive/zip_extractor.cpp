#include "installer/archive/zip_extractor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "core/error.h"
#include "installer/archive/entry_name.h"

namespace orva::archive {
namespace {

struct ZipCloser {
  void operator()(zip_t* za) const { zip_discard(za); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* zf) const { zip_fclose(zf); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;
using ZipFilePtr = std::unique_ptr<zip_file_t, ZipFileCloser>;

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// A file written under its temporary name, waiting for its final one.
struct PendingFile {
  std::string Temp;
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

// Read once per archive: the umask() call would briefly change the mask for
// every thread of the process.
mode_t ProcessUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0)
      return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  }
  return static_cast<mode_t>(022);
}

std::string Join(const std::string& root, const std::vector<std::string>& parts, size_t count) {
  std::string path = root;
  for (size_t i = 0; i < count; ++i) {
    if (path.empty() || path.back() != '/') path += '/';
    path += parts[i];
  }
  return path;
}

class Extractor {
 public:
  Extractor(const std::string& zipFile, std::string displayName, std::string root,
            TOverwriteMode mode)
      : display_(std::move(displayName)), root_(std::move(root)), mode_(mode) {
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
  // commit each); only then do they take their final names, in entry order.
  // A failure removes every temporary file not yet renamed.
  void Run() {
    Plan();
    struct RemoveLeftovers {
      std::vector<PendingFile>& pending;
      size_t& renamed;
      ~RemoveLeftovers() {
        for (size_t i = renamed; i < pending.size(); ++i) ::unlink(pending[i].Temp.c_str());
      }
    } removeLeftovers{pending_, renamed_};
    for (const auto& entry : plan_) {
      if (entry.Path.IsDirectory)
        MakeFolders(entry.Path.Components, entry.Path.Components.size(), entry.Name);
      else
        WriteFile(entry);
    }
    for (const auto& [device, fd] : filesystems_) {
      if (::syncfs(fd.get()) != 0)
        Fail("cannot be unpacked: " + root_ + ": " + std::strerror(errno));
    }
    for (; renamed_ < pending_.size(); ++renamed_) {
      const PendingFile& file = pending_[renamed_];
      if (::rename(file.Temp.c_str(), file.Target.c_str()) != 0)
        FailEntry(file.Name, "cannot be unpacked: " + file.Target + ": " + std::strerror(errno));
    }
  }

 private:
  [[noreturn]] void Fail(const std::string& why) const {
    throw Error("Archive " + display_ + " " + why);
  }
  [[noreturn]] void FailEntry(const std::string& name, const std::string& why) const {
    throw Error("Archive " + display_ + ": entry \"" + name + "\" " + why);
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
      const std::string path = Join(root_, parts, n);
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return;  // nothing further exists
        FailEntry(entry.Name, "cannot be unpacked: " + path + ": " + std::strerror(errno));
      }
      const bool folder = n < parts.size() || entry.Path.IsDirectory;
      if (S_ISLNK(st.st_mode) && folder)
        FailEntry(entry.Name, "is refused: Cannot extract through symlink " + path);
      if (folder && !S_ISDIR(st.st_mode))
        FailEntry(entry.Name, "is refused: " + path + " exists and is not a folder");
      if (!folder && S_ISDIR(st.st_mode))
        FailEntry(entry.Name, "is refused: " + path + " exists and is a folder");
    }
  }

  // The declared sizes, each rounded up to whole blocks, and a margin must fit
  // the free space of the root's filesystem: a small archive that unpacks to
  // more than the disk holds is refused before it fills the disk.
  void RefuseWhatDoesNotFit() const {
    struct statvfs fs {};
    if (::statvfs(root_.c_str(), &fs) != 0)
      Fail("cannot be unpacked: " + root_ + ": " + std::strerror(errno));
    const zip_uint64_t block = fs.f_frsize != 0 ? fs.f_frsize : 4096;
    zip_uint64_t needed = kFreeSpaceMargin;
    for (const auto& entry : plan_) {
      const zip_uint64_t blocks = entry.Size / block + (entry.Size % block != 0 ? 1 : 0);
      needed = SaturatingAdd(needed, blocks > UINT64_MAX / block ? UINT64_MAX : blocks * block);
    }
    const zip_uint64_t available = static_cast<zip_uint64_t>(fs.f_bavail) * block;
    if (needed > available)
      Fail("cannot be unpacked: its files need " + std::to_string(needed - kFreeSpaceMargin) +
           " bytes and " + root_ + " has " + std::to_string(available) + " bytes free (at least " +
           std::to_string(kFreeSpaceMargin >> 20) + " MiB must stay free)");
  }

  void MakeFolders(const std::vector<std::string>& parts, size_t count, const std::string& name) {
    for (size_t n = 1; n <= count; ++n) {
      std::string path = Join(root_, parts, n);
      if (madeFolders_.count(path) != 0) continue;
      if (::mkdir(path.c_str(), 0777) == 0) {
        madeFolders_.insert(std::move(path));
        continue;
      }
      const int err = errno;
      struct stat st {};
      if (err == EEXIST && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        madeFolders_.insert(std::move(path));
        continue;
      }
      FailEntry(name, "cannot be unpacked: folder " + path + ": " +
                          (err == EEXIST ? std::string("a file of that name exists")
                                         : std::strerror(err)));
    }
  }

  void WriteFile(const PlannedEntry& entry) {
    const auto& parts = entry.Path.Components;
    MakeFolders(parts, parts.size() - 1, entry.Name);
    const std::string target = Join(root_, parts, parts.size());
    struct stat st {};
    // An earlier entry of the same name counts as existing, as it would once renamed.
    if (mode_ == TOverwriteMode::omNever &&
        (::lstat(target.c_str(), &st) == 0 || !pendingTargets_.insert(target).second))
      return;

    std::string temp = Join(root_, parts, parts.size() - 1) + "/." + parts.back() + ".XXXXXX";
    Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0)
      FailEntry(entry.Name, "cannot be unpacked: " + target + ": " + std::strerror(errno));
    pending_.push_back({temp, target, entry.Name});
    Copy(entry, fd.get(), target);
    // Stored modes get the same umask as every other file the installer writes:
    // a 0777 entry must not become a world-writable program.
    const mode_t mode = entry.Mode.value_or(0666) & ~umask_;
    struct stat written {};
    if (::fchmod(fd.get(), mode) != 0 || ::fstat(fd.get(), &written) != 0)
      FailEntry(entry.Name, "cannot be unpacked: " + target + ": " + std::strerror(errno));
    // One open file per filesystem written to, for the flush before renaming.
    if (filesystems_.count(written.st_dev) == 0) {
      Fd keep(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
      if (keep.get() < 0)
        FailEntry(entry.Name, "cannot be unpacked: " + target + ": " + std::strerror(errno));
      filesystems_.emplace(written.st_dev, std::move(keep));
    }
    if (::close(fd.release()) != 0)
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
      const char* p = buffer_.data();
      auto left = static_cast<size_t>(n);
      while (left > 0) {
        const ssize_t written = ::write(fd, p, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0)
          FailEntry(entry.Name, "cannot be unpacked: " + target + ": " + std::strerror(errno));
        p += written;
        left -= static_cast<size_t>(written);
      }
    }
    if (total != entry.Size)
      FailEntry(entry.Name, "is refused: it holds " + std::to_string(total) +
                                " bytes, not its declared size of " + std::to_string(entry.Size));
  }

  std::string display_;
  std::string root_;
  TOverwriteMode mode_;
  ZipPtr zip_;
  std::vector<PlannedEntry> plan_;
  std::vector<PendingFile> pending_;
  std::set<std::string> pendingTargets_;  // omNever only
  std::set<std::string> madeFolders_;     // known to exist as folders
  std::map<std::string, bool> kinds_;     // entry path -> is a folder
  mode_t umask_ = ProcessUmask();
  size_t renamed_ = 0;
  std::map<dev_t, Fd> filesystems_;
  std::vector<char> buffer_ = std::vector<char>(1 << 16);  // one for all entries
};

}  // namespace

void ExtractZip(const std::string& zipFile, const std::string& displayName, const std::string& root,
                TOverwriteMode mode) {
  Extractor(zipFile, displayName, root, mode).Run();
}

}  // namespace orva::archive
