#include "installer/transfer_slots.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace orva {
namespace {

std::mutex mutex;
std::condition_variable freed;
int limit = kDefaultParallelDownloads;
int taken = 0;

}  // namespace

void SetParallelDownloads(int value) {
  std::lock_guard lock(mutex);
  limit = value < 1 ? 1 : value;
  freed.notify_all();
}

int ParallelDownloads() {
  std::lock_guard lock(mutex);
  return limit;
}

TTransferSlot TTransferSlot::Acquire(const std::function<bool()>& cancelled) {
  std::unique_lock lock(mutex);
  while (taken >= limit) {
    if (cancelled && cancelled()) return {};
    // The cancel flag has no way to wake this wait; asking it often is cheap.
    freed.wait_for(lock, std::chrono::milliseconds(50));
  }
  if (cancelled && cancelled()) return {};
  ++taken;
  TTransferSlot slot;
  slot.held_ = true;
  return slot;
}

TTransferSlot& TTransferSlot::operator=(TTransferSlot&& other) noexcept {
  if (this != &other) {
    Release();
    held_ = other.held_;
    other.held_ = false;
  }
  return *this;
}

void TTransferSlot::Release() {
  if (!held_) return;
  held_ = false;
  std::lock_guard lock(mutex);
  --taken;
  freed.notify_one();
}

}  // namespace orva
