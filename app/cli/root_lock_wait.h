// Taking the install root's run lock for `orva-install run`, with a wait for
// another run of the same root to end (--lock-wait, [Install] LockWait).
//
// The lock is flock(2), which has no time-out: a thread blocked in it can only
// be freed by a signal aimed at it, and this program takes its stop signals
// in a watcher thread with every other thread masked. So the wait tries the
// lock again every few tenths of a second until its deadline, and sleeps on a
// condition that the stop request wakes at once. Called on the main thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <stop_token>

namespace orva::cli {

// Takes the root's run lock (TInstallManager::LockInstallRoot) and gives the
// number of stale temporaries it removed. While another process holds it,
// calls `waiting` once and tries again until `wait` has passed; then rethrows
// TRootBusyError. Gives std::nullopt when `stop` is requested meanwhile. Any
// other failure to lock is thrown at once.
std::optional<size_t> LockRootWaiting(std::chrono::seconds wait, std::stop_token stop,
                                      const std::function<void()>& waiting);

}  // namespace orva::cli
