// The POSIX file layer's basic pieces: the one owning file descriptor type,
// the one loop that writes a whole buffer, and the process's file-creation
// mask. Every call goes through the seam of file_calls.h.
#pragma once

#include <sys/types.h>

#include <cstddef>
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
  // Closes the descriptor; false (errno set) when close reported an error,
  // which for a file written through it can mean lost data.
  bool Reset();
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// Writes all of `size` bytes, retrying short and interrupted writes; false on
// an error (errno set). A write that makes no progress counts as ENOSPC.
bool WriteAll(int fd, const void* data, size_t size);

// The process's file-creation mask, read without changing it (umask() would
// change it for every thread for a moment).
mode_t ProcessUmask();

// The system's text for an errno value.
std::string Reason(int error);

}  // namespace orva::os::posix
