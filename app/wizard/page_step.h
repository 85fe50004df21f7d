// The slow part of a page action (fetching the catalogue, trying the database
// logins) on a thread of its own, so that the window keeps painting while it
// runs. The work receives a stop token and returns what the GUI thread is to
// do with its result; that continuation, or the failure the work threw, is
// handed to the receiver's thread. A step can be abandoned: its stop is
// requested and its continuation never runs. The thread is not waited for, so
// the work must own everything it touches (copies, shared pointers) and hold
// nothing of the window.
#pragma once

#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>

namespace orva::wizard {

class TPageStep {
 public:
  // Runs on the GUI thread; rethrows the work's failure when it threw.
  using TContinuation = std::function<void()>;
  // Callable from the step's thread: runs the call on the receiver's thread,
  // unless the step has been abandoned or has delivered its continuation by
  // then. The call must not throw.
  using TPost = std::function<void(TContinuation)>;
  using TWork = std::function<TContinuation(std::stop_token, const TPost&)>;
  using TDeliver = std::function<void(TContinuation)>;

  // `deliver` runs on `receiver`'s thread with the continuation of a step
  // that was not abandoned. `receiver` must outlive this object.
  TPageStep(QObject& receiver, TDeliver deliver);
  ~TPageStep();  // abandons a running step
  TPageStep(const TPageStep&) = delete;
  TPageStep& operator=(const TPageStep&) = delete;

  // Starts `work`; a step must not be running.
  void Start(TWork work);
  // From Start until its continuation is delivered or the step is abandoned.
  bool Running() const { return current_ != nullptr; }
  // Requests stop and forgets the step. Harmless when none runs.
  void Abandon();

  // Step threads of the process still running, abandoned ones included; and
  // a wait, up to `limit`, until there are none. True when none is left.
  static int Unfinished();
  static bool WaitUntilFinished(std::chrono::milliseconds limit);

 private:
  struct TShared;

  QObject& receiver_;
  TDeliver deliver_;
  std::shared_ptr<TShared> current_;
};

}  // namespace orva::wizard
