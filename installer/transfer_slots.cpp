/*
 * Counts taken slots under one mutex. Acquire waits on the condition variable until fewer than the
 * limit are taken, and TryAcquire takes one only when free. Each TTransferSlot hands its slot back
 * through Give, which wakes one waiter and then runs the release callback outside the lock.
 */
#include "installer/transfer_slots.h"

namespace orva {

TTransferSlot TTransferSlots::Acquire(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  // With a stop token, wait returns the predicate's value even when a stop arrived. The extra
  // check makes a stop win, even over a slot freed at the same moment.
  if (!freed_.wait(lock, stop, [this] { return taken_ < limit_; }) || stop.stop_requested())
    return {};
  ++taken_;
  return TTransferSlot(this);
}

TTransferSlot TTransferSlots::TryAcquire() {
  std::lock_guard lock(mutex_);
  if (taken_ >= limit_) return {};
  ++taken_;
  return TTransferSlot(this);
}

void TTransferSlots::OnRelease(std::function<void()> freed) {
  std::lock_guard lock(mutex_);
  onRelease_ = std::move(freed);
}

void TTransferSlots::Give() {
  std::function<void()> freed;
  {
    std::lock_guard lock(mutex_);
    --taken_;
    freed_.notify_one();
    freed = onRelease_;
  }
  if (freed) freed();
}

TTransferSlot& TTransferSlot::operator=(TTransferSlot&& other) noexcept {
  if (this != &other) {
    Release();
    owner_ = other.owner_;
    other.owner_ = nullptr;
  }
  return *this;
}

void TTransferSlot::Release() {
  if (owner_ == nullptr) return;
  TTransferSlots* const owner = owner_;
  owner_ = nullptr;
  owner->Give();
}

}  // namespace orva
