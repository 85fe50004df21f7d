// Reaps the programs a launch left running (one whose wait a stop cut short,
// one started without waiting), so that none stays a zombie while this
// process lives, and without a thread nobody joins. The reaper's one thread
// starts with the first child handed to it and sleeps on the children's
// pidfds and on a wake-up of its own; the destructor wakes it and joins it.
// Children still running then are not waited for: they run on, and the
// system reaps them once this process has ended.
//
// Threads: Adopt from any thread; the destructor once no Adopt can come.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "os/posix/unique_fd.h"

namespace orva::os::posix {

class TChildReaper {
 public:
  TChildReaper();
  ~TChildReaper();
  TChildReaper(const TChildReaper&) = delete;
  TChildReaper& operator=(const TChildReaper&) = delete;

  // Takes over the wait for `pid`, a child of this process that nobody else
  // waits for. Never throws: a child that cannot be handed over (no memory,
  // no thread to spare) is said so on standard error and is reaped with the
  // next one handed over, or by the system once this process has ended.
  void Adopt(pid_t pid) noexcept;

 private:
  void Run(const std::stop_token& stop);
  // Reaps whichever of `pids` have ended and drops them from it.
  static void ReapEnded(std::vector<pid_t>& pids);

  UniqueFd wake_;  // eventfd: a child handed over, or the end
  std::mutex mutex_;
  std::vector<pid_t> handedOver_;  // not yet taken by the thread
  std::jthread thread_;            // started by the first Adopt
};

}  // namespace orva::os::posix
