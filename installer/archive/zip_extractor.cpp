#include "installer/archive/zip_extractor.h"

#include <fcntl.h>
#include <sys/stat.h>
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
  std::optional<mode_t> Mode;  // permission bits from a Unix archive
};

mode_t ProcessUmask() {
  // Reading the mask through umask() would briefly change it for every thread.
  static const mode_t mask = [] {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("Umask:", 0) == 0)
        return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    }
    return static_cast<mode_t>(022);
  }();
  return mask;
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
      zip_uint8_t opsys = 0;
      zip_uint32_t attributes = 0;
      if (zip_file_get_external_attributes(zip_.get(), i, 0, &opsys, &attributes) == 0 &&
          opsys == ZIP_OPSYS_UNIX) {
        const auto unixMode = static_cast<mode_t>(attributes >> 16);
        if (S_ISLNK(unixMode)) FailEntry(entry.Name, "is refused: Symbolic link entry");
        if ((unixMode & 0777) != 0) entry.Mode = unixMode & 0777;
      }
      if (entry.Path.Components.empty()) continue;  // the root itself
      RefuseLinksOnDisk(entry);
      plan_.push_back(std::move(entry));
    }
  }

  void RefuseLinksOnDisk(const PlannedEntry& entry) const {
    const auto& parts = entry.Path.Components;
    for (size_t n = 1; n <= parts.size(); ++n) {
      struct stat st {};
      if (::lstat(Join(root_, parts, n).c_str(), &st) != 0) return;  // nothing further exists
      // A link as the last component of a file is replaced, never written through.
      if (S_ISLNK(st.st_mode) && (n < parts.size() || entry.Path.IsDirectory))
        FailEntry(entry.Name, "is refused: Cannot extract through symlink");
    }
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
    const mode_t mode = entry.Mode.value_or(0666 & ~ProcessUmask());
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
    for (;;) {
      // Reading to the end (0) is what makes libzip check the CRC.
      const zip_int64_t n = zip_fread(file.get(), buffer_.data(), buffer_.size());
      if (n == 0) break;
      if (n < 0)
        FailEntry(entry.Name, std::string("cannot be read: ") + zip_file_strerror(file.get()));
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
  }

  std::string display_;
  std::string root_;
  TOverwriteMode mode_;
  ZipPtr zip_;
  std::vector<PlannedEntry> plan_;
  std::vector<PendingFile> pending_;
  std::set<std::string> pendingTargets_;  // omNever only
  std::set<std::string> madeFolders_;     // known to exist as folders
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
