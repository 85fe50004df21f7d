// The free space a staged run needs. Staging keeps the old files where they
// are and writes the new ones beside them, and the commit's backups are
// renames, so a staged update needs room for everything it stages at once.
// The catalogue gives no sizes: the account learns them as they become known
// (each transfer's announced length, each archive's declared entry sizes,
// before their bytes are written) and refuses the first that takes the total
// past the free space the staging area's filesystem had when staging began.
// What other programs write meanwhile is not foreseen; the checks against the
// current free space that every unpack makes still apply.
//
// Threads: Need from any (rows stage in parallel).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace orva::transaction {

class TSpaceAccount {
 public:
  // `freeBytes`: what the filesystem of `folder` (named in messages) had
  // free before anything was staged.
  TSpaceAccount(uint64_t freeBytes, std::string folder);

  // Adds `bytes` that `what` (named in the message) is about to write. Throws
  // orva::Error naming the bytes needed and free, adding nothing, when the
  // total would pass the free space.
  void Need(uint64_t bytes, const std::string& what);

 private:
  const uint64_t free_;
  const std::string folder_;
  std::mutex mutex_;
  uint64_t needed_ = 0;
};

}  // namespace orva::transaction
