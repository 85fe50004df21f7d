// The threads the database check's logins run on. A login to a server that
// never answers blocks inside the driver until its time-out, and the check
// must not: each attempt runs on a thread of this object, and a caller whose
// stop is requested stops waiting for it at once. Such an abandoned attempt
// runs on to its end, bounded by the driver's login and connection time-outs
// (odbc_connection_attempt.h), and the thread is joined: by the next attempt
// once it has ended, at the latest by the destructor. No thread outlives the
// owner, so the owner is the object that lives as long as the program's
// engine (the engine session), and only its end waits for an abandoned login.
//
// Threads: Run from any thread; the destructor once no Run can come.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

namespace orva::database {

class TLoginAttempts {
 public:
  TLoginAttempts() = default;
  // Joins every attempt thread, waiting for the abandoned ones to end.
  ~TLoginAttempts();
  TLoginAttempts(const TLoginAttempts&) = delete;
  TLoginAttempts& operator=(const TLoginAttempts&) = delete;

  // Runs `attempt` on a thread of its own and waits for it; `attempt` must
  // own what it touches (it may outlive the caller). Returns its outcome, or
  // nothing when a stop was requested on `stop` before it ended. Without a
  // thread to spare, runs it on the calling thread (then not abandonable).
  // Rethrows what `attempt` threw.
  template <class T>
  std::optional<T> Run(std::function<T()> attempt, std::stop_token stop) {
    auto result = std::make_shared<std::optional<T>>();
    if (!Start([attempt = std::move(attempt), result] { *result = attempt(); }, stop))
      return std::nullopt;
    return std::move(*result);
  }

 private:
  struct TShared;
  struct TAttempt {
    std::shared_ptr<TShared> State;
    std::jthread Thread;
  };
  // True when `work` ended (on a thread of this object or, without one, here)
  // before a stop was requested.
  bool Start(std::function<void()> work, const std::stop_token& stop);
  // Joins the attempts that have ended; with mutex_ held.
  void JoinEnded();

  std::mutex mutex_;
  std::vector<TAttempt> attempts_;
};

}  // namespace orva::database
