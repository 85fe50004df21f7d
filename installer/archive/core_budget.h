// The machine's cores as one budget for the threads that compute. Archives
// are unpacked on several threads each, and a run unpacks several archives at
// once (one installer thread per module): every extra worker thread borrows a
// token from one process-wide budget of as many tokens as the machine has
// cores, so together they never start more busy threads than there are cores.
// An archive never waits for a token: with none free it is unpacked on its
// own thread alone.
//
// Threads: any.
#pragma once

namespace orva::archive {

class TCoreLoan {
 public:
  TCoreLoan() = default;
  TCoreLoan(TCoreLoan&& other) noexcept : count_(other.count_) { other.count_ = 0; }
  TCoreLoan& operator=(TCoreLoan&& other) noexcept;
  TCoreLoan(const TCoreLoan&) = delete;
  TCoreLoan& operator=(const TCoreLoan&) = delete;
  ~TCoreLoan() { Return(); }

  // Takes as many tokens as are free, at most `wanted`, without waiting.
  static TCoreLoan Borrow(unsigned wanted);

  unsigned Count() const { return count_; }
  void Return();

 private:
  unsigned count_ = 0;
};

// The budget's size: the machine's cores (at least 1).
unsigned CoreBudget();

}  // namespace orva::archive
