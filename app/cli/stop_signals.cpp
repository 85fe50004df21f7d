#include "app/cli/stop_signals.h"

#include <pthread.h>

#include <ctime>

namespace orva::cli {

TStopSignals::TStopSignals() {
  sigemptyset(&stop_);
  sigaddset(&stop_, SIGINT);
  sigaddset(&stop_, SIGTERM);
  sigaddset(&stop_, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stop_, &previous_);
  watcher_ = std::jthread([this](std::stop_token own) {
    // A short wait, so that the watcher notices its own end.
    const timespec slice{0, 100'000'000};
    while (!own.stop_requested()) {
      if (sigtimedwait(&stop_, nullptr, &slice) > 0) source_.request_stop();
    }
  });
}

TStopSignals::~TStopSignals() {
  watcher_.request_stop();
  // Wakes the watcher now rather than at the end of its slice, which every
  // run's exit would otherwise wait for. A stop it takes now changes nothing.
  pthread_kill(watcher_.native_handle(), SIGTERM);
  watcher_.join();
  // Consumes what is pending, so unblocking delivers nothing.
  const timespec noWait{0, 0};
  while (sigtimedwait(&stop_, nullptr, &noWait) > 0) {
  }
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace orva::cli
