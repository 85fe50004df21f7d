/*
 * Keeps a row's ready and ended flags under one mutex. Each setter wakes every waiter, and each
 * wait returns its predicate's value, which is false when the stop came first.
 */
#include "installer/thread_handle.h"

namespace orva {

void TThreadHandle::MarkReady() {
  std::lock_guard lock(mutex_);
  ready_ = true;
  changed_.notify_all();
}

void TThreadHandle::MarkEnded() {
  std::lock_guard lock(mutex_);
  // Ending also sets ready, so WaitReady returns for a row that finished without marking itself
  // ready.
  ready_ = ended_ = true;
  changed_.notify_all();
}

bool TThreadHandle::Ready() const {
  std::lock_guard lock(mutex_);
  return ready_;
}

bool TThreadHandle::Ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

bool TThreadHandle::WaitReady(std::stop_token stop) const {
  std::unique_lock lock(mutex_);
  return changed_.wait(lock, stop, [this] { return ready_; });
}

bool TThreadHandle::WaitEnded(std::stop_token stop) const {
  std::unique_lock lock(mutex_);
  return changed_.wait(lock, stop, [this] { return ended_; });
}

}  // namespace orva
