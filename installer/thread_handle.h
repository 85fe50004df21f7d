// The completion state of one installer thread, shared by the thread and by
// everyone who waits for it. It outlives the thread object (which disposes of
// itself), so waiting on a thread that has already ended and been destroyed
// returns at once instead of touching a released handle.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace orva {

class TThreadHandle {
 public:
  TThreadHandle(int32_t row, bool isService) : Row(row), IsService(isService) {}

  const int32_t Row;     // the thread's row in the plan
  const bool IsService;  // a service module's thread

  // From now on service installations may go ahead of this thread's end: set
  // by a thread that is about to wait for services itself.
  void MarkReady();
  void MarkEnded();  // implies MarkReady
  bool Ended() const;
  void WaitReady() const;
  void WaitEnded() const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool ready_ = false;
  bool ended_ = false;
};

using THandle = std::shared_ptr<TThreadHandle>;

}  // namespace orva
