#include "os/posix/file_replacement.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>

#include <cerrno>
#include <random>

#include "core/error.h"
#include "os/files.h"
#include "os/posix/file_calls.h"

namespace orva::os::posix {
namespace {

// Six characters from the kernel's generator: one system call, where seeding
// a generator in each of a run's many short-lived threads cost more than the
// file it names. O_EXCL, not the randomness, keeps the name unique.
std::string RandomSuffix() {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[6];
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    // The kernel's pool is not ready yet (early boot): a seeded generator serves.
    std::mt19937_64 random{std::random_device{}()};
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(random());
  }
  std::string suffix(sizeof bytes, 'x');
  for (size_t i = 0; i < sizeof bytes; ++i) suffix[i] = kChars[bytes[i] % (sizeof kChars - 1)];
  return suffix;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::shared_ptr<const UniqueFd> OpenFolderOf(const std::string& target) {
  auto folder = std::make_shared<UniqueFd>(
      sys::OpenAt(AT_FDCWD, FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!*folder) {
    const std::string reason = Reason(errno);
    throw TFileError("Unable to write to " + target + ": " + reason, reason);
  }
  return folder;
}

}  // namespace

UniqueFd CreateHiddenTemp(int folderFd, const std::string& name, mode_t mode,
                          const std::string& targetPath, std::string& tempName) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = HiddenTempName(name, RandomSuffix());
    UniqueFd fd(sys::OpenAt(folderFd, candidate.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (fd) {
      tempName = std::move(candidate);
      return fd;
    }
    if (errno != EEXIST) break;
  }
  const std::string reason = Reason(errno);
  throw TFileError("Unable to write to " + targetPath + ": " + reason, reason);
}

bool SyncFolder(int folderFd) { return sys::Fsync(folderFd) == 0; }

void TFolderFlushes::Add(std::shared_ptr<const UniqueFd> folder, const std::string& path) {
  struct stat st {};
  if (sys::Fstat(folder->get(), &st) != 0) {
    // Unknown identity: kept as a folder of its own.
    st.st_dev = 0;
    st.st_ino = 0;
  }
  std::lock_guard lock(mutex_);
  for (const Entry& entry : folders_) {
    if (entry.Folder == folder ||
        (st.st_ino != 0 && entry.Device == st.st_dev && entry.Inode == st.st_ino))
      return;
  }
  folders_.push_back({std::move(folder), path, st.st_dev, st.st_ino});
}

void TFolderFlushes::Flush() {
  // One flush at a time: a caller that finds the list empty because another
  // took it returns only once those folders are on disk.
  std::lock_guard flushing(flushing_);
  std::vector<Entry> folders;
  {
    std::lock_guard lock(mutex_);
    folders.swap(folders_);
  }
  std::string failure;
  std::string reason;
  for (const Entry& entry : folders) {
    if (SyncFolder(entry.Folder->get()) || !failure.empty()) continue;
    reason = Reason(errno);
    failure = "Unable to write to " + entry.Path + ": " + reason;
  }
  if (!failure.empty()) throw TFileError(failure, reason);
}

size_t TFolderFlushes::Pending() const {
  std::lock_guard lock(mutex_);
  return folders_.size();
}

TFileReplacement::TFileReplacement(std::shared_ptr<const UniqueFd> folder, std::string folderPath,
                                   std::string name, mode_t mode)
    : folder_(std::move(folder)),
      folderPath_(std::move(folderPath)),
      name_(std::move(name)),
      target_(JoinPath(folderPath_, name_)) {
  fd_ = CreateHiddenTemp(folder_->get(), name_, mode, target_, temp_);
}

TFileReplacement::TFileReplacement(const std::string& target, mode_t mode)
    : TFileReplacement(OpenFolderOf(target), FolderOf(target), NameOf(target), mode) {
  target_ = target;
}

TFileReplacement::~TFileReplacement() { Discard(); }

std::string TFileReplacement::TempPath() const { return JoinPath(folderPath_, temp_); }

void TFileReplacement::Fail(int error) const {
  throw TFileError("Unable to write to " + target_ + ": " + Reason(error), Reason(error));
}

void TFileReplacement::Write(const void* data, size_t size) {
  if (!fd_ || !WriteAll(fd_.get(), data, size)) Fail(fd_ ? errno : EBADF);
}

void TFileReplacement::SetMode(mode_t mode) {
  if (!fd_ || sys::Fchmod(fd_.get(), mode) != 0) Fail(fd_ ? errno : EBADF);
}

void TFileReplacement::Commit(TFolderFlushes* deferred) {
  if (done_ || !fd_) Fail(EBADF);
  struct stat written {};
  if (sys::Fsync(fd_.get()) != 0 || sys::Fstat(fd_.get(), &written) != 0) Fail(errno);
  if (!fd_.Reset()) Fail(errno);
  // Only the file written goes into place: whatever was put under the
  // temporary name meanwhile (a link, another file) stays where it is.
  struct stat named {};
  if (sys::FstatAt(folder_->get(), temp_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) Fail(errno);
  if (named.st_dev != written.st_dev || named.st_ino != written.st_ino) {
    const std::string reason =
        "its temporary file " + TempPath() + " was replaced while it was written";
    throw TFileError("Unable to write to " + target_ + ": " + reason, reason);
  }
  if (sys::RenameAt(folder_->get(), temp_.c_str(), folder_->get(), name_.c_str()) != 0) Fail(errno);
  done_ = true;
  if (deferred != nullptr) {
    deferred->Add(folder_, folderPath_);
    return;
  }
  // The new content is in place; a folder that cannot be flushed only
  // weakens what a power loss in the next moments would keep.
  if (!SyncFolder(folder_->get())) Fail(errno);
}

bool TFileReplacement::Discard() noexcept {
  if (done_ || !folder_) return true;
  fd_.Reset();
  const bool gone = sys::UnlinkAt(folder_->get(), temp_.c_str(), 0) == 0 || errno == ENOENT;
  done_ = gone;
  return gone;
}

}  // namespace orva::os::posix
