// The completion state of one row of a run, shared by the row's work and by
// everyone who waits for it. It outlives the row's work object, so waiting on
// a row that has already ended returns at once instead of touching a released
// object.
//
// Threads: any. Every wait takes a stop token and returns as soon as a stop is
// requested on it; the caller then looks at the stop before acting.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>

namespace orva {

class TThreadHandle {
 public:
  TThreadHandle(int32_t row, bool isService) : Row(row), IsService(isService) {}

  const int32_t Row;     // the row in the plan
  const bool IsService;  // a service module's row

  // From now on service installations may go ahead of this row's end: set by
  // a row that is about to wait for a service the run itself installs.
  void MarkReady();
  void MarkEnded();  // implies MarkReady
  bool Ready() const;
  bool Ended() const;
  // False when the wait ended on the stop instead.
  bool WaitReady(std::stop_token stop) const;
  bool WaitEnded(std::stop_token stop) const;

 private:
  mutable std::mutex mutex_;
  // _any: a waiter wakes on its run's stop request as on a change.
  mutable std::condition_variable_any changed_;
  bool ready_ = false;
  bool ended_ = false;
};

using THandle = std::shared_ptr<TThreadHandle>;

}  // namespace orva
