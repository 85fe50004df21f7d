// The reaper of programs left running: it reaps what ends, its end neither
// waits for nor ends what still runs, and it leaves no thread behind.
#include "os/posix/child_reaper.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "os/posix/unique_fd.h"

namespace orva::os::posix {
namespace {

// A child that exits with 7 once its pipe is closed; the test's pidfd on it
// says when it has ended, without reaping it.
struct GatedChild {
  GatedChild() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    Gate = UniqueFd(fds[1]);
    const UniqueFd readEnd(fds[0]);
    Pid = ::fork();
    if (Pid == 0) {
      ::close(fds[1]);  // else its own copy keeps the pipe open
      char byte;
      while (::read(fds[0], &byte, 1) < 0 && errno == EINTR) {
      }
      ::_exit(7);
    }
    PidFd = UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, Pid, 0)));
  }
  void EndAndWaitForIt() {
    Gate.Reset();
    pollfd ended{PidFd.get(), POLLIN, 0};
    while (::poll(&ended, 1, -1) < 0 && errno == EINTR) {
    }
  }

  pid_t Pid = -1;
  UniqueFd Gate;
  UniqueFd PidFd;
};

TEST(ChildReaper, ItsEndLeavesARunningChildRunningAndUnreaped) {
  GatedChild child;
  ASSERT_GT(child.Pid, 0);
  ASSERT_TRUE(child.PidFd);
  {
    TChildReaper reaper;
    reaper.Adopt(child.Pid);
  }  // returns while the child runs: the reaper's thread is joined, not waited out
  int status = 0;
  EXPECT_EQ(::waitpid(child.Pid, &status, WNOHANG), 0) << "still running, still ours";
  child.EndAndWaitForIt();
  ASSERT_EQ(::waitpid(child.Pid, &status, 0), child.Pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << "not killed";
}

TEST(ChildReaper, ReapsAChildThatEnded) {
  GatedChild child;
  ASSERT_GT(child.Pid, 0);
  ASSERT_TRUE(child.PidFd);
  {
    TChildReaper reaper;
    reaper.Adopt(child.Pid);
    child.EndAndWaitForIt();
  }
  int status = 0;
  errno = 0;
  EXPECT_EQ(::waitpid(child.Pid, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD) << "the reaper collected it";
}

}  // namespace
}  // namespace orva::os::posix
