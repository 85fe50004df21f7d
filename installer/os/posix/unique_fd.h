// Small POSIX file helpers shared by the file operations and the settings
// files: an owning file descriptor and a temporary file that replaces its
// target atomically (write, flush to disk, rename).
#pragma once

#include <string>

namespace orva::os::posix {

class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  ~UniqueFd() { Reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Closes the descriptor; false when close reported an error.
  bool Reset();

 private:
  int fd_;
};

// Writes all of `size` bytes, retrying short writes; false on an error (errno).
bool WriteAll(int fd, const char* data, size_t size);

// A new hidden file ".<name>.XXXXXX" (mode 0600) in the target's folder. Commit() flushes it,
// renames it over the target and flushes the folder; without a successful
// Commit() the file is removed when this goes out of scope. Throws
// orva::Error("Unable to write to <target>") when it cannot be created.
class TempFileBeside {
 public:
  explicit TempFileBeside(const std::string& target);
  TempFileBeside(const TempFileBeside&) = delete;
  TempFileBeside& operator=(const TempFileBeside&) = delete;
  ~TempFileBeside();

  int fd() const { return fd_.get(); }
  const std::string& path() const { return path_; }
  // False (errno set) when flushing, closing or renaming failed.
  bool Commit();

 private:
  std::string target_;
  std::string path_;
  UniqueFd fd_;
  bool committed_ = false;
};

}  // namespace orva::os::posix
