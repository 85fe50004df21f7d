/*
 * Runs each inner attempt on a detached thread and waits on a shared outcome that the thread
 * completes or a stop request abandons. Holding the outcome by shared pointer keeps it alive for a
 * thread that outlives the waiter. The unfinished count rises before the thread starts and falls
 * when it ends.
 */
#include "installer/database/abandonable_attempt.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace orva::database {
namespace {

// What the attempt thread hands back; shared so that it outlives a waiter
// that gave up.
struct TOutcome {
  std::mutex Mutex;
  std::condition_variable_any Changed;
  bool Done = false;
  bool Connected = false;
  bool Transport = false;
  std::string Diagnostic;
};

}  // namespace

TAbandonableAttempt::TAbandonableAttempt(std::shared_ptr<IConnectionAttempt> inner,
                                         std::stop_token stop,
                                         std::shared_ptr<std::atomic<int>> unfinished)
    : inner_(std::move(inner)), stop_(std::move(stop)), unfinished_(std::move(unfinished)) {}

bool TAbandonableAttempt::Connect(const TConnectionRequest& request) {
  // The previous call's results are cleared first, so a cancelled call reports nothing stale.
  diagnostic_.clear();
  transport_ = false;
  if (stop_.stop_requested()) {
    diagnostic_ = "not tried: the check was cancelled";
    return false;
  }
  auto outcome = std::make_shared<TOutcome>();
  // Counted before the thread exists so no running attempt goes uncounted; the catch undoes it
  // when no thread could be made.
  ++*unfinished_;
  try {
    std::thread([inner = inner_, outcome, request, unfinished = unfinished_] {
      const bool connected = inner->Connect(request);
      std::string diagnostic = inner->LastDiagnostic();
      const bool transport = !connected && inner->LastFailureIsTransport();
      {
        std::lock_guard lock(outcome->Mutex);
        outcome->Done = true;
        outcome->Connected = connected;
        outcome->Transport = transport;
        outcome->Diagnostic = std::move(diagnostic);
      }
      outcome->Changed.notify_all();
      // Decremented last, after the thread's final use of the outcome.
      --*unfinished;
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the attempt runs here, not abandonable.
    --*unfinished_;
    const bool connected = inner_->Connect(request);
    diagnostic_ = inner_->LastDiagnostic();
    transport_ = !connected && inner_->LastFailureIsTransport();
    return connected;
  }
  std::unique_lock lock(outcome->Mutex);
  // The stop-aware wait returns false only when stop comes before Done is set; the thread runs on
  // and its result is dropped.
  if (!outcome->Changed.wait(lock, stop_, [&] { return outcome->Done; })) {
    diagnostic_ = "abandoned: the check was cancelled";
    return false;
  }
  diagnostic_ = outcome->Diagnostic;
  transport_ = outcome->Transport;
  return outcome->Connected;
}

}  // namespace orva::database
