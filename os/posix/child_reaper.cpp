#include "os/posix/child_reaper.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>

namespace orva::os::posix {
namespace {

// How often children are looked at when the system gives no pidfd for them
// (or no wake-up): the only case in which the reaper's thread polls.
constexpr int kLookMs = 100;

}  // namespace

TChildReaper::TChildReaper() : wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TChildReaper::~TChildReaper() {
  if (thread_.joinable()) {
    thread_.request_stop();
    if (wake_) (void)!eventfd_write(wake_.get(), 1);
    thread_.join();
  }
  // Left here when no thread could be started: the ended ones go now.
  ReapEnded(handedOver_);
}

void TChildReaper::Adopt(pid_t pid) noexcept {
  try {
    std::lock_guard lock(mutex_);
    if (!thread_.joinable()) ReapEnded(handedOver_);
    handedOver_.push_back(pid);
    if (!thread_.joinable()) thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
  } catch (const std::exception& e) {
    std::fprintf(stderr, "The end of program %d cannot be awaited: %s\n", static_cast<int>(pid),
                 e.what());
    return;
  }
  if (wake_) (void)!eventfd_write(wake_.get(), 1);
}

void TChildReaper::ReapEnded(std::vector<pid_t>& pids) {
  std::erase_if(pids, [](pid_t pid) {
    int status = 0;
    pid_t w;
    while ((w = waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    // ECHILD: reaped elsewhere, nothing left to wait for.
    return w == pid || (w < 0 && errno == ECHILD);
  });
}

void TChildReaper::Run(const std::stop_token& stop) {
  struct TWatched {
    pid_t Pid;
    UniqueFd PidFd;  // invalid on a kernel without pidfds
  };
  std::vector<TWatched> children;
  const auto reapEnded = [&children] {
    std::erase_if(children, [](const TWatched& child) {
      std::vector<pid_t> one{child.Pid};
      ReapEnded(one);
      return one.empty();
    });
  };
  std::vector<pollfd> fds;
  while (!stop.stop_requested()) {
    {
      std::lock_guard lock(mutex_);
      for (const pid_t pid : handedOver_)
        children.push_back({pid, UniqueFd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)))});
      handedOver_.clear();
    }
    reapEnded();
    fds.assign(1, {wake_.get(), POLLIN, 0});  // a negative descriptor is skipped
    bool blind = !wake_;
    for (const TWatched& child : children) {
      if (child.PidFd)
        fds.push_back({child.PidFd.get(), POLLIN, 0});
      else
        blind = true;
    }
    if (poll(fds.data(), fds.size(), blind ? kLookMs : -1) < 0 && errno != EINTR) {
      std::perror("The reaper of left-running programs stops");
      return;
    }
    eventfd_t woken = 0;
    if (wake_) (void)!eventfd_read(wake_.get(), &woken);
  }
  // What ended while the end was on its way goes too; the rest runs on.
  reapEnded();
}

}  // namespace orva::os::posix
