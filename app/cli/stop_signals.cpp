#include "app/cli/stop_signals.h"

#include <pthread.h>

#include <ctime>

namespace orva::cli {

TStopSignals::TStopSignals() {
  sigemptyset(&stop_);
  sigaddset(&stop_, SIGINT);
  sigaddset(&stop_, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_, &previous_);
}

TStopSignals::~TStopSignals() {
  Requested();  // consumes what is pending, so unblocking delivers nothing
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

bool TStopSignals::Requested() {
  const timespec noWait{0, 0};
  while (sigtimedwait(&stop_, nullptr, &noWait) > 0) requested_ = true;
  return requested_;
}

}  // namespace orva::cli
