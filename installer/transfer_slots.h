// How many rows of one run may download at once. Only this many transfer at
// the same time; the others wait, their rows still "queued", until a slot
// frees. Without a bound a catalogue of thousands of modules opens thousands
// of connections at once, which mirrors answer with refused connections.
//
// Each run owns its slots (TTransferSlots), with the limit it was given when
// it was created (the engine session's "[Network] ParallelDownloads").
//
// Threads: any.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>

namespace orva {

// The default of "[Network] ParallelDownloads".
inline constexpr int kDefaultParallelDownloads = 8;

class TTransferSlots;

// One slot taken; given back by Release or when it ends.
class TTransferSlot {
 public:
  TTransferSlot() = default;
  TTransferSlot(TTransferSlot&& other) noexcept : owner_(other.owner_) { other.owner_ = nullptr; }
  TTransferSlot& operator=(TTransferSlot&& other) noexcept;
  TTransferSlot(const TTransferSlot&) = delete;
  TTransferSlot& operator=(const TTransferSlot&) = delete;
  ~TTransferSlot() { Release(); }

  bool Held() const { return owner_ != nullptr; }
  void Release();

 private:
  friend class TTransferSlots;
  explicit TTransferSlot(TTransferSlots* owner) : owner_(owner) {}
  TTransferSlots* owner_ = nullptr;
};

class TTransferSlots {
 public:
  // `limit` below 1 counts as 1.
  explicit TTransferSlots(int limit) : limit_(limit < 1 ? 1 : limit) {}
  TTransferSlots(const TTransferSlots&) = delete;
  TTransferSlots& operator=(const TTransferSlots&) = delete;

  int Limit() const { return limit_; }
  // Waits until a slot is free and takes it. Gives up, holding nothing, as
  // soon as a stop is requested on `stop`; the request wakes the wait.
  TTransferSlot Acquire(std::stop_token stop);
  // Takes a slot when one is free, without waiting.
  TTransferSlot TryAcquire();
  // Called, without any lock held, each time a slot is given back.
  void OnRelease(std::function<void()> freed);

 private:
  friend class TTransferSlot;
  void Give();

  const int limit_;
  std::mutex mutex_;
  // _any: a waiting thread wakes on its run's stop request as on a freed slot.
  std::condition_variable_any freed_;
  int taken_ = 0;
  std::function<void()> onRelease_;
};

}  // namespace orva
