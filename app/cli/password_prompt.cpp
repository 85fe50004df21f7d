/*
 * Gets a secret key's password either from the first line of a file or by asking on the
 * controlling terminal. For the prompt, TEchoOff turns echo off while it exists and restores the
 * saved terminal settings when it is destroyed, even if reading fails.
 */
#include "app/cli/password_prompt.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "core/error.h"
#include "os/files.h"

namespace orva::cli {
namespace {

// Turns terminal echo off for its lifetime.
class TEchoOff {
 public:
  explicit TEchoOff(int fd) : fd_(fd) {
    // When the attributes cannot be read, `active_` stays false, nothing is restored later, and
    // the prompt goes on with echo on.
    if (::tcgetattr(fd_, &saved_) != 0) return;
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // TCSAFLUSH also discards input typed before the prompt, so it cannot become part of the
    // password.
    active_ = ::tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
  }
  ~TEchoOff() {
    if (active_) ::tcsetattr(fd_, TCSAFLUSH, &saved_);
  }
  TEchoOff(const TEchoOff&) = delete;
  TEchoOff& operator=(const TEchoOff&) = delete;

 private:
  int fd_;
  termios saved_{};
  bool active_ = false;
};

}  // namespace

std::string ReadPasswordFile(const std::string& file) {
  // A password is one line; a file far beyond that is not a password file.
  std::string password;
  try {
    // The read is capped at 64 KiB.
    password = os::ReadWholeFile(file, 64 << 10);
  } catch (const os::TFileError& e) {
    throw Error("Cannot read the password file " + file + ": " + e.Reason());
  }
  // When there is no newline, find gives npos, so min keeps the whole text.
  password.resize(std::min(password.size(), password.find('\n')));
  // A CRLF line ending from a file saved on Windows loses its carriage return too.
  if (!password.empty() && password.back() == '\r') password.pop_back();
  return password;
}

std::string AskPassword(const std::string& prompt) {
  // The terminal is opened directly, so the prompt works even when stdin and stdout are
  // redirected.
  const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0)
    throw Error(
        "The secret key is encrypted and there is no terminal to ask for its password; "
        "use --password-file");
  std::string password;
  {
    const TEchoOff quiet(fd);
    (void)!::write(fd, prompt.data(), prompt.size());
    char c;
    ssize_t n;
    while ((n = ::read(fd, &c, 1)) == 1 && c != '\n') password += c;
    (void)!::write(fd, "\n", 1);
  }
  ::close(fd);
  if (!password.empty() && password.back() == '\r') password.pop_back();
  return password;
}

}  // namespace orva::cli
