#include "app/wizard/page_step.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace orva::wizard {
namespace {

std::mutex unfinishedMutex;
std::condition_variable unfinishedChanged;
int unfinished = 0;

}  // namespace

struct TPageStep::TShared {
  std::mutex mutex;
  bool abandoned = false;  // guarded by mutex; read unguarded on the GUI thread
  std::stop_source stop;
};

TPageStep::TPageStep(QObject& receiver, TDeliver deliver)
    : receiver_(receiver), deliver_(std::move(deliver)) {}

TPageStep::~TPageStep() { Abandon(); }

void TPageStep::Start(TWork work) {
  auto shared = std::make_shared<TShared>();
  current_ = shared;
  {
    const std::lock_guard lock(unfinishedMutex);
    ++unfinished;
  }
  QObject* receiver = &receiver_;
  // Detached: an abandoned step must not hold up the window that closes.
  std::thread([this, receiver, shared, work = std::move(work)]() mutable {
    {
      // Everything the work holds is released before the step counts as
      // finished.
      const TWork body = std::move(work);
      const TPost post = [this, receiver, shared](TContinuation call) {
        const std::lock_guard lock(shared->mutex);
        if (shared->abandoned) return;
        QMetaObject::invokeMethod(
            receiver,
            [this, shared, call = std::move(call)] {
              if (shared->abandoned || current_ != shared) return;
              call();
            },
            Qt::QueuedConnection);
      };
      TContinuation next;
      try {
        next = body(shared->stop.get_token(), post);
      } catch (...) {
        next = [failure = std::current_exception()] { std::rethrow_exception(failure); };
      }
      // Posted under the lock: once Abandon has taken it, nothing more is
      // posted to the receiver, which may then go away.
      const std::lock_guard lock(shared->mutex);
      if (!shared->abandoned) {
        QMetaObject::invokeMethod(
            receiver,
            [this, shared, next = std::move(next)] {
              if (shared->abandoned || current_ != shared) return;
              current_.reset();
              deliver_(next);
            },
            Qt::QueuedConnection);
      }
    }
    const std::lock_guard lock(unfinishedMutex);
    --unfinished;
    unfinishedChanged.notify_all();
  }).detach();
}

void TPageStep::Abandon() {
  if (!current_) return;
  {
    const std::lock_guard lock(current_->mutex);
    current_->abandoned = true;
  }
  current_->stop.request_stop();
  current_.reset();
}

int TPageStep::Unfinished() {
  const std::lock_guard lock(unfinishedMutex);
  return unfinished;
}

bool TPageStep::WaitUntilFinished(std::chrono::milliseconds limit) {
  std::unique_lock lock(unfinishedMutex);
  return unfinishedChanged.wait_for(lock, limit, [] { return unfinished == 0; });
}

}  // namespace orva::wizard
