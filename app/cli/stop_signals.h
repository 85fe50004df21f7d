// SIGINT, SIGTERM and SIGHUP as a request to stop, for as long as a
// TStopSignals lives: a hang-up (the SSH session or terminal that started the
// run went away) ends the run as a cancel does, services started again and
// the report written, instead of killing it halfway. The signals are blocked in the creating
// thread, and so in every thread it starts afterwards (threads inherit the mask); nothing is
// interrupted in the middle of a system call. A watcher thread of its own
// takes them and requests stop on the run's stop source, so that a step that
// blocks (the catalogue fetch, a database login) ends as soon as it next
// looks at the token, and the main thread asks Requested() at its
// checkpoints. Programs the engine launches get the default mask back (the
// launch resets it).
#pragma once

#include <signal.h>

#include <stop_token>
#include <thread>

namespace orva::cli {

class TStopSignals {
 public:
  TStopSignals();
  // Stops the watcher, discards stop signals still pending and restores the
  // previous mask.
  ~TStopSignals();
  TStopSignals(const TStopSignals&) = delete;
  TStopSignals& operator=(const TStopSignals&) = delete;

  // True once a stop signal has arrived; never waits.
  bool Requested() const { return source_.stop_requested(); }
  // Stopped when a stop signal arrives.
  std::stop_token Token() const { return source_.get_token(); }

 private:
  sigset_t stop_{};
  sigset_t previous_{};
  std::stop_source source_;
  std::jthread watcher_;
};

}  // namespace orva::cli
