#include "installer/transfer_slots.h"

#include <condition_variable>
#include <mutex>

namespace orva {
namespace {

std::mutex mutex;
// _any: a waiting thread wakes on its run's stop request as on a freed slot.
std::condition_variable_any freed;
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

TTransferSlot TTransferSlot::Acquire(std::stop_token stop) {
  std::unique_lock lock(mutex);
  if (!freed.wait(lock, stop, [] { return taken < limit; }) || stop.stop_requested()) return {};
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
