/*
 * Hands out core tokens from an atomic count of free tokens, without locks. A loan gives its
 * tokens back once, through Return, a move-assignment over it, or its destructor.
 */
#include "installer/archive/core_budget.h"

#include <algorithm>
#include <thread>

namespace orva::archive {

unsigned TCoreBudget::MachineCores() { return std::max(1u, std::thread::hardware_concurrency()); }

TCoreBudget::TCoreBudget(unsigned tokens) : size_(std::max(1u, tokens)), free_(size_) {}

TCoreLoan TCoreBudget::Borrow(unsigned wanted) {
  unsigned available = free_.load();
  unsigned taken = 0;
  do {
    // On failure, compare_exchange_weak reloads available, so taken is recomputed from the fresh
    // count. With no tokens free the loop ends at once and returns an empty loan.
    taken = std::min(available, wanted);
  } while (taken != 0 && !free_.compare_exchange_weak(available, available - taken));
  return TCoreLoan(this, taken);
}

TCoreLoan& TCoreLoan::operator=(TCoreLoan&& other) noexcept {
  if (this != &other) {
    Return();
    budget_ = other.budget_;
    count_ = other.count_;
    // Zeroing the source's count stops the moved-from loan from returning the same tokens again.
    other.count_ = 0;
  }
  return *this;
}

void TCoreLoan::Return() {
  if (count_ != 0 && budget_ != nullptr) budget_->free_.fetch_add(count_);
  count_ = 0;
}

}  // namespace orva::archive
