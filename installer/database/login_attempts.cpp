/*
 * Runs each login attempt on a jthread of its own while the caller waits on a condition variable
 * that a stop can interrupt. The thread records Done and any exception it caught in the shared
 * state, and the waiter reads them there. The next Start joins threads that have ended, under
 * mutex_, and the destructor joins the rest.
 */
#include "installer/database/login_attempts.h"

#include <condition_variable>
#include <exception>
#include <system_error>

namespace orva::database {

// What an attempt thread hands back; shared so that it outlives a waiter
// that gave up.
struct TLoginAttempts::TShared {
  std::mutex Mutex;
  std::condition_variable_any Changed;
  bool Done = false;
  std::exception_ptr Failure;
};

TLoginAttempts::~TLoginAttempts() {
  std::lock_guard lock(mutex_);
  for (TAttempt& attempt : attempts_) attempt.Thread.join();
}

void TLoginAttempts::JoinEnded() {
  std::erase_if(attempts_, [](TAttempt& attempt) {
    {
      std::lock_guard lock(attempt.State->Mutex);
      // Done is read under the attempt's own mutex, and a thread that is not done yet stays in the
      // list.
      if (!attempt.State->Done) return false;
    }
    attempt.Thread.join();
    return true;
  });
}

bool TLoginAttempts::Start(std::function<void()> work, const std::stop_token& stop) {
  auto state = std::make_shared<TShared>();
  auto body = [work = std::move(work), state]() {
    std::exception_ptr failure;
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
    {
      std::lock_guard lock(state->Mutex);
      state->Done = true;
      state->Failure = failure;
    }
    state->Changed.notify_all();
  };
  bool started = true;
  {
    std::lock_guard lock(mutex_);
    JoinEnded();
    try {
      attempts_.push_back({state, std::jthread(body)});
    } catch (const std::system_error&) {
      started = false;
    }
  }
  // No thread to spare: the attempt runs here, and cannot be abandoned.
  if (!started) body();
  std::unique_lock lock(state->Mutex);
  // Waiting with a stop token returns the predicate's value, so false means the stop came first.
  // The thread's copy of state keeps the shared state alive after that.
  if (!state->Changed.wait(lock, stop, [&] { return state->Done; })) return false;
  if (state->Failure) std::rethrow_exception(state->Failure);
  return true;
}

}  // namespace orva::database
