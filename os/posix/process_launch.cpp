#include "os/posix/process_launch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/ascii.h"
#include "os/command_line.h"
#include "os/os_layer.h"
#include "os/posix/child_reaper.h"
#include "os/posix/file_calls.h"
#include "os/posix/unique_fd.h"

extern char** environ;

namespace orva::os::posix {

namespace {

constexpr int kSliceMs = 500;
constexpr int kLookMs = 20;

struct LaunchFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class SpawnActions {
 public:
  SpawnActions() {
    if (posix_spawn_file_actions_init(&actions_) != 0) throw LaunchFailure("file actions");
  }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
 public:
  SpawnAttributes() {
    if (posix_spawnattr_init(&attr_) != 0) throw LaunchFailure("spawn attributes");
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  ~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }
  posix_spawnattr_t* get() { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// A started child that must be reaped: when it is still running as this goes
// out of scope, the reaper takes over the wait for exactly this pid, so it
// never stays a zombie and no other child's exit status is taken.
class Child {
 public:
  Child(pid_t pid, TChildReaper& reaper) : pid_(pid), reaper_(reaper) {}
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (!reaped_) reaper_.Adopt(pid_);
  }
  pid_t pid() const { return pid_; }
  void MarkReaped() { reaped_ = true; }

 private:
  pid_t pid_;
  TChildReaper& reaper_;
  bool reaped_ = false;
};

int32_t ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Errors by which the file itself cannot be started (what the shell refuses),
// as opposed to the system failing during the launch.
bool IsRefusal(int error) {
  switch (error) {
    case ENOENT:
    case EACCES:
    case EPERM:
    case ENOEXEC:
    case ENOTDIR:
    case EISDIR:
    case ELOOP:
    case ENAMETOOLONG:
    case ETXTBSY:
    case ELIBBAD:
    case EINVAL:
      return true;
    default:
      return false;
  }
}

bool IsOpenVerb(const std::string& verb) {
  return verb.empty() || ascii::EqualsIgnoreCase(verb, "open");
}

// Waits for the child to end. Gives its wait status, or nothing when a stop
// was requested first (the child then goes on running). The wait sleeps on
// the child's pidfd and on the stop, so either ends it at once; only a
// kernel without pidfds makes it look for the child's end every few
// milliseconds (the stop still wakes it at once).
std::optional<int> WaitForChild(Child& child, const std::stop_token& stop) {
  const Fd pidfd(static_cast<int>(syscall(SYS_pidfd_open, child.pid(), 0)));
  const Fd woken(stop.stop_possible() ? eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK) : -1);
  const std::stop_callback wake(stop, [fd = woken.get()] {
    if (fd >= 0) (void)!eventfd_write(fd, 1);
  });
  // Without a wake-up for the stop (no eventfd to spare) it is looked at
  // every slice.
  const bool stopWakes = woken.get() >= 0 || !stop.stop_possible();
  const int timeout = pidfd.get() < 0 ? kLookMs : stopWakes ? -1 : kSliceMs;
  pollfd fds[2];
  nfds_t count = 0;
  if (pidfd.get() >= 0) fds[count++] = {pidfd.get(), POLLIN, 0};
  if (woken.get() >= 0) fds[count++] = {woken.get(), POLLIN, 0};
  while (true) {
    int status = 0;
    const pid_t w = waitpid(child.pid(), &status, WNOHANG);
    if (w == child.pid()) {
      child.MarkReaped();
      return status;
    }
    if (w < 0 && errno != EINTR) {
      if (errno == ECHILD) child.MarkReaped();  // reaped elsewhere: its code is lost
      throw LaunchFailure("waitpid");
    }
    if (stop.stop_requested()) return std::nullopt;
    if (poll(fds, count, timeout) < 0 && errno != EINTR) throw LaunchFailure("poll");
  }
}

}  // namespace

int32_t LaunchProgram(const std::string& Operation, const std::string& FileName,
                      const std::string& Parameter, const std::string& Directory, bool bWait,
                      std::string& Error, TChildReaper& Reaper, std::stop_token Stop,
                      int OutputFd) {
  try {
    if (!IsOpenVerb(Operation) || FileName.empty()) return -1;

    std::vector<std::string> args = SplitCommandLine(Parameter);
    args.insert(args.begin(), FileName);
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    SpawnActions actions;
    if (posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0) !=
        0)
      throw LaunchFailure("stdin");
    if (OutputFd >= 0 &&
        (posix_spawn_file_actions_adddup2(actions.get(), OutputFd, STDOUT_FILENO) != 0 ||
         posix_spawn_file_actions_adddup2(actions.get(), OutputFd, STDERR_FILENO) != 0))
      throw LaunchFailure("output");
    // The child gets standard input, output and error and nothing else: not
    // the log, not a transfer's socket, not a descriptor some library opened
    // without close-on-exec.
    if (posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1) != 0)
      throw LaunchFailure("closefrom");
    if (!Directory.empty() &&
        posix_spawn_file_actions_addchdir_np(actions.get(), Directory.c_str()) != 0)
      throw LaunchFailure("chdir");

    // The child starts with no blocked signals and with the default action for
    // the signals a library of ours may have set to ignored.
    SpawnAttributes attr;
    sigset_t none;
    sigset_t defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGCHLD, SIGINT, SIGQUIT, SIGHUP, SIGTERM}) sigaddset(&defaults, sig);
    if (posix_spawnattr_setsigmask(attr.get(), &none) != 0 ||
        posix_spawnattr_setsigdefault(attr.get(), &defaults) != 0 ||
        posix_spawnattr_setflags(attr.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) != 0)
      throw LaunchFailure("attributes");

    pid_t pid = 0;
    const int r =
        posix_spawn(&pid, FileName.c_str(), actions.get(), attr.get(), argv.data(), environ);
    if (r != 0) {
      if (IsRefusal(r)) return -1;
      throw LaunchFailure("spawn");
    }
    Child child(pid, Reaper);

    if (!bWait) {
      int status = 0;
      const pid_t w = waitpid(pid, &status, WNOHANG);
      if (w == pid) {
        child.MarkReaped();
        return ExitCodeOf(status);
      }
      if (w < 0) {
        if (errno == ECHILD) child.MarkReaped();
        throw LaunchFailure("waitpid");
      }
      return STILL_ACTIVE;
    }
    const std::optional<int> status = WaitForChild(child, Stop);
    // Left running, and reaped in the background when it ends.
    return status ? ExitCodeOf(*status) : STILL_ACTIVE;
  } catch (...) {
    Error = "EXCEPTION: Problem shell executing " + FileName;
    return -1;
  }
}

namespace {

// A file without a name in the temporary folder: it is gone once the last
// descriptor on it (the program's, when it runs on) is closed.
UniqueFd CaptureFile() {
  std::error_code ec;
  std::string folder = std::filesystem::temp_directory_path(ec).string();
  if (ec) folder = "/tmp";
  UniqueFd fd(sys::OpenAt(AT_FDCWD, folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (fd) return fd;
  // Filesystems without O_TMPFILE: a named file, unlinked at once.
  std::string name = folder + "/.orva-output-XXXXXX";
  fd = UniqueFd(mkostemp(name.data(), O_CLOEXEC));
  if (fd) sys::UnlinkAt(AT_FDCWD, name.c_str(), 0);
  return fd;
}

std::string ReadAt(int fd, off_t offset, size_t size) {
  std::string text(size, '\0');
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pread(fd, text.data() + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  text.resize(done);
  return text;
}

// The file's first and last kProgramOutputPart bytes, and a note of the rest.
std::string BoundedText(int fd) {
  struct stat st {};
  if (sys::Fstat(fd, &st) != 0 || st.st_size <= 0) return {};
  const auto size = static_cast<size_t>(st.st_size);
  if (size <= 2 * kProgramOutputPart) return ReadAt(fd, 0, size);
  return ReadAt(fd, 0, kProgramOutputPart) + "\n[" + std::to_string(size - 2 * kProgramOutputPart) +
         " bytes left out]\n" +
         ReadAt(fd, static_cast<off_t>(size - kProgramOutputPart), kProgramOutputPart);
}

}  // namespace

int32_t LaunchCaptured(const std::string& Operation, const std::string& FileName,
                       const std::string& Parameter, const std::string& Directory,
                       std::string& Error, TProgramOutput& Output, TChildReaper& Reaper,
                       std::stop_token Stop) {
  const UniqueFd capture = CaptureFile();
  if (!capture) {
    Error = "EXCEPTION: Problem shell executing " + FileName;
    return -1;
  }
  const int32_t code = LaunchProgram(Operation, FileName, Parameter, Directory, /*bWait=*/true,
                                     Error, Reaper, std::move(Stop), capture.get());
  Output.Text = BoundedText(capture.get());
  return code;
}

}  // namespace orva::os::posix
