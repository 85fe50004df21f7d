// How many installer threads may download at once. Every row of a run keeps
// its own thread, but only this many of them transfer at the same time; the
// others wait, their rows still "queued", until a slot frees. Without a bound
// a catalogue of thousands of modules opens thousands of connections at once,
// which mirrors answer with refused connections.
//
// Threads: any. The limit is set by the front end before a run
// (ApplyDeploymentSettings); a change applies to slots taken afterwards.
#pragma once

#include <stop_token>

namespace orva {

// The default of "[Network] ParallelDownloads".
inline constexpr int kDefaultParallelDownloads = 8;

class TTransferSlot {
 public:
  TTransferSlot() = default;
  TTransferSlot(TTransferSlot&& other) noexcept : held_(other.held_) { other.held_ = false; }
  TTransferSlot& operator=(TTransferSlot&& other) noexcept;
  TTransferSlot(const TTransferSlot&) = delete;
  TTransferSlot& operator=(const TTransferSlot&) = delete;
  ~TTransferSlot() { Release(); }

  // Waits until a slot is free and takes it. Gives up, holding nothing, as
  // soon as a stop is requested on `stop`; the request wakes the wait.
  static TTransferSlot Acquire(std::stop_token stop);

  bool Held() const { return held_; }
  void Release();

 private:
  bool held_ = false;
};

// At least 1.
void SetParallelDownloads(int limit);
int ParallelDownloads();

}  // namespace orva
