// Threads whose waiter has let them go but that have not ended: a database
// login abandoned on a stop request may stay inside the driver until its
// time-out. Whoever keeps them outlives every waiter and joins them when it
// goes, so that no library is torn down under a thread still inside it and
// the process never has to end without running its exit handlers.
//
// Threads: any.
#pragma once

#include <mutex>
#include <thread>
#include <vector>

namespace orva::database {

class TAbandonedThreads {
 public:
  TAbandonedThreads() = default;
  // Joins every thread kept: at most the driver's login time-out.
  ~TAbandonedThreads();
  TAbandonedThreads(const TAbandonedThreads&) = delete;
  TAbandonedThreads& operator=(const TAbandonedThreads&) = delete;

  void Keep(std::jthread thread);

 private:
  std::mutex mutex_;
  std::vector<std::jthread> threads_;
};

}  // namespace orva::database
