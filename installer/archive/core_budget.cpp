#include "installer/archive/core_budget.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace orva::archive {
namespace {

std::atomic<unsigned>& FreeTokens() {
  static std::atomic<unsigned> free{CoreBudget()};
  return free;
}

}  // namespace

unsigned CoreBudget() { return std::max(1u, std::thread::hardware_concurrency()); }

TCoreLoan& TCoreLoan::operator=(TCoreLoan&& other) noexcept {
  if (this != &other) {
    Return();
    count_ = other.count_;
    other.count_ = 0;
  }
  return *this;
}

TCoreLoan TCoreLoan::Borrow(unsigned wanted) {
  std::atomic<unsigned>& free = FreeTokens();
  unsigned available = free.load();
  unsigned taken = 0;
  do {
    taken = std::min(available, wanted);
  } while (taken != 0 && !free.compare_exchange_weak(available, available - taken));
  TCoreLoan loan;
  loan.count_ = taken;
  return loan;
}

void TCoreLoan::Return() {
  if (count_ != 0) FreeTokens().fetch_add(count_);
  count_ = 0;
}

}  // namespace orva::archive
