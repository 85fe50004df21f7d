#include "app/cli/root_lock_wait.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "installer/install_manager.h"

namespace orva::cli {
namespace {

// How soon a freed root is noticed; one failed flock per interval is all the
// wait costs.
constexpr std::chrono::milliseconds kRetryInterval{200};

}  // namespace

std::optional<size_t> LockRootWaiting(std::chrono::seconds wait, std::stop_token stop,
                                      const std::function<void()>& waiting) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + wait;
  std::mutex mutex;
  std::condition_variable_any stopped;
  bool announced = false;
  for (;;) {
    try {
      return TInstallManager::LockInstallRoot();
    } catch (const TRootBusyError&) {
      const Clock::time_point now = Clock::now();
      if (now >= deadline) throw;
      if (!announced) {
        announced = true;
        waiting();
      }
      std::unique_lock lock(mutex);
      // Returns at once on a stop request, else after the interval.
      stopped.wait_until(lock, stop, std::min(deadline, now + kRetryInterval),
                         [] { return false; });
      if (stop.stop_requested()) return std::nullopt;
    }
  }
}

}  // namespace orva::cli
