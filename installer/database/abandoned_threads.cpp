/*
 * Keeps released threads under a mutex and joins them on destruction.
 */
#include "installer/database/abandoned_threads.h"

namespace orva::database {

TAbandonedThreads::~TAbandonedThreads() {
  std::vector<std::jthread> threads;
  {
    const std::lock_guard lock(mutex_);
    // The lock is held only for the swap, so the joins happen outside it.
    threads.swap(threads_);
  }
  for (std::jthread& thread : threads)
    if (thread.joinable()) thread.join();
}

void TAbandonedThreads::Keep(std::jthread thread) {
  const std::lock_guard lock(mutex_);
  threads_.push_back(std::move(thread));
}

}  // namespace orva::database
