#include "installer/thread_handle.h"

namespace orva {

void TThreadHandle::MarkReady() {
  std::lock_guard lock(mutex_);
  ready_ = true;
  changed_.notify_all();
}

void TThreadHandle::MarkEnded() {
  std::lock_guard lock(mutex_);
  ready_ = ended_ = true;
  changed_.notify_all();
}

bool TThreadHandle::Ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

void TThreadHandle::WaitReady() const {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return ready_; });
}

void TThreadHandle::WaitEnded() const {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return ended_; });
}

}  // namespace orva
