// The machine's cores as one budget for the threads that compute. Archives
// are unpacked on several threads each, and a run unpacks several archives at
// once (one installer thread per module): every extra worker thread borrows a
// token from the run's budget of as many tokens as the machine has cores, so
// together they never start more busy threads than there are cores. An
// archive never waits for a token: with none free it is unpacked on its own
// thread alone.
//
// A budget belongs to whoever unpacks (a run owns one for all its rows); a
// loan must not outlive its budget.
//
// Threads: any.
#pragma once

#include <atomic>

namespace orva::archive {

class TCoreBudget;

// Tokens taken from a budget; given back by Return or the destructor.
class TCoreLoan {
 public:
  TCoreLoan() = default;
  TCoreLoan(TCoreLoan&& other) noexcept : budget_(other.budget_), count_(other.count_) {
    other.count_ = 0;
  }
  TCoreLoan& operator=(TCoreLoan&& other) noexcept;
  TCoreLoan(const TCoreLoan&) = delete;
  TCoreLoan& operator=(const TCoreLoan&) = delete;
  ~TCoreLoan() { Return(); }

  unsigned Count() const { return count_; }
  void Return();

 private:
  friend class TCoreBudget;
  TCoreLoan(TCoreBudget* budget, unsigned count) : budget_(budget), count_(count) {}

  TCoreBudget* budget_ = nullptr;
  unsigned count_ = 0;
};

class TCoreBudget {
 public:
  // `tokens` at least 1.
  explicit TCoreBudget(unsigned tokens = MachineCores());
  TCoreBudget(const TCoreBudget&) = delete;
  TCoreBudget& operator=(const TCoreBudget&) = delete;

  unsigned Size() const { return size_; }
  // Takes as many tokens as are free, at most `wanted`, without waiting.
  TCoreLoan Borrow(unsigned wanted);

  // The machine's cores (at least 1).
  static unsigned MachineCores();

 private:
  friend class TCoreLoan;
  const unsigned size_;
  std::atomic<unsigned> free_;
};

}  // namespace orva::archive
