// SIGINT and SIGTERM as a request to stop, for as long as a TStopSignals
// lives. The signals are blocked in the creating thread, and so in every
// thread it starts afterwards (threads inherit the mask); nothing is
// interrupted in the middle of a system call, and the main thread asks
// Requested() at its checkpoints. Programs the engine launches get the
// default mask back (the launch resets it).
#pragma once

#include <signal.h>

namespace orva::cli {

class TStopSignals {
 public:
  TStopSignals();
  // Discards stop signals still pending and restores the previous mask.
  ~TStopSignals();
  TStopSignals(const TStopSignals&) = delete;
  TStopSignals& operator=(const TStopSignals&) = delete;

  // True once a stop signal has arrived; never waits.
  bool Requested();

 private:
  sigset_t stop_{};
  sigset_t previous_{};
  bool requested_ = false;
};

}  // namespace orva::cli
