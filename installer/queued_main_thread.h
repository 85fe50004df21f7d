// A main-thread hand-off for front ends without an event loop of their own
// (the command line, the engine's tests): installer threads queue calls, the
// main thread runs them from its wait loop, in the order they were queued.
// A worker's RunAndWait returns only when its call has run, and exceptions
// travel back to the worker; Post returns at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include "installer/progress_view.h"

namespace orva {

class TQueuedMainThread : public IMainThread {
 public:
  // The constructing thread is the main thread.
  TQueuedMainThread() : mainId_(std::this_thread::get_id()) {}

  bool IsMainThread() const override { return std::this_thread::get_id() == mainId_; }
  void RunAndWait(const std::function<void()>& call) override;
  void Post(std::function<void()> call) override;

  // Main thread: runs every queued call, waiting up to `timeout` for the
  // first. An exception from a posted call reaches the caller; the calls
  // behind it stay queued.
  void Serve(std::chrono::milliseconds timeout);

 private:
  struct TPending {
    const std::function<void()>* Call;
    bool Done = false;
    std::exception_ptr Failure;
    // Each waiting worker has its own: a finished call wakes only its caller,
    // not every worker waiting for the main thread.
    std::condition_variable Finished;
  };
  // A waiting worker's call, or a posted one (Waiter null).
  struct TEntry {
    TPending* Waiter = nullptr;
    std::function<void()> Posted;
  };

  std::thread::id mainId_;
  std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<TEntry> queue_;
};

}  // namespace orva
