/*
 * Sums announced byte counts under a mutex and throws once the sum would pass the free space
 * captured at construction.
 */
#include "installer/transaction/space_account.h"

#include <utility>

#include "core/error.h"

namespace orva::transaction {

TSpaceAccount::TSpaceAccount(uint64_t freeBytes, std::string folder)
    : free_(freeBytes), folder_(std::move(folder)) {}

void TSpaceAccount::Need(uint64_t bytes, const std::string& what) {
  std::lock_guard lock(mutex_);
  // Saturates at UINT64_MAX instead of wrapping, so a huge announcement still fails the check.
  const uint64_t total = bytes > UINT64_MAX - needed_ ? UINT64_MAX : needed_ + bytes;
  if (total > free_)
    throw Error("Not enough free space to stage the update: with " + what + " it needs " +
                std::to_string(total) + " bytes, and " + folder_ + " has " + std::to_string(free_) +
                " bytes free");
  needed_ = total;
}

}  // namespace orva::transaction
