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
    thread_local std::mt19937_64 random{std::random_device{}()};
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
  if (!fd_) {
    fd_ = UniqueFd(sys::OpenAt(folder_->get(), temp_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd_) Fail(errno);
  }
  if (sys::Fchmod(fd_.get(), mode) != 0) Fail(errno);
}

void TFileReplacement::CloseFile() {
  if (!fd_.Reset()) Fail(errno);
}

void TFileReplacement::Flush() {
  if (!fd_) {
    // Any descriptor of the file flushes its data.
    fd_ = UniqueFd(sys::OpenAt(folder_->get(), temp_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd_) Fail(errno);
  }
  if (sys::Fsync(fd_.get()) != 0) Fail(errno);
  if (!fd_.Reset()) Fail(errno);
}

void TFileReplacement::Commit() {
  if (done_) Fail(ENOENT);
  Flush();
  if (sys::RenameAt(folder_->get(), temp_.c_str(), folder_->get(), name_.c_str()) != 0) Fail(errno);
  done_ = true;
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
