// A main-thread hand-off for front ends without an event loop of their own
// (the command line, the engine's tests): installer threads queue calls, the
// main thread runs them from its wait loop. A worker's RunAndWait returns only
// when its call has run; exceptions travel back to the worker.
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

  // Main thread: runs every queued call, waiting up to `timeout` for the first.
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

  std::thread::id mainId_;
  std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<TPending*> queue_;
};

}  // namespace orva
