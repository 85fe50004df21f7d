/*
 * Runs calls on the thread that calls Serve, in the order they were queued. Post queues a call and
 * returns at once, while RunAndWait queues a waiter on its own stack and blocks until Serve has
 * run it.
 */
#include "installer/queued_main_thread.h"

namespace orva {

void TQueuedMainThread::RunAndWait(const std::function<void()>& call) {
  if (IsMainThread()) {
    call();
    return;
  }
  TPending pending{&call, false, nullptr, {}};
  std::unique_lock lock(mutex_);
  queue_.push_back({&pending, nullptr});
  queued_.notify_one();
  // Serve sets Done under this mutex, so the wake-up cannot be missed. A thrown exception is
  // carried back and rethrown here.
  pending.Finished.wait(lock, [&] { return pending.Done; });
  if (pending.Failure) std::rethrow_exception(pending.Failure);
}

void TQueuedMainThread::Post(std::function<void()> call) {
  std::lock_guard lock(mutex_);
  queue_.push_back({nullptr, std::move(call)});
  queued_.notify_one();
}

void TQueuedMainThread::Serve(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  queued_.wait_for(lock, timeout, [&] { return !queue_.empty(); });
  // Also runs entries added while serving, unlocking around each call.
  while (!queue_.empty()) {
    TEntry entry = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    if (entry.Waiter == nullptr) {
      entry.Posted();
      lock.lock();
      continue;
    }
    TPending* pending = entry.Waiter;
    try {
      (*pending->Call)();
    } catch (...) {
      pending->Failure = std::current_exception();
    }
    lock.lock();
    pending->Done = true;
    pending->Finished.notify_one();
  }
}

}  // namespace orva
