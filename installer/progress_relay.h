// Carries a run's row changes from its workers to the front end's view
// without making a worker wait for the main thread. A worker's change is
// queued under the relay's lock and the main thread applies what is queued
// when it serves its hand-off: one posted drain at a time, however many
// changes arrive meanwhile.
//
// Per row the changes reach the view in the order they were made. A row's
// state (row_state.h) queued right behind another state of the same step
// (SameStep: a transfer's percents, say) replaces it: the latest state wins,
// so a row costs the view at most one state per step and drain whatever the
// transfer's pace, and nothing is lost, as a state carries everything before
// it. A change of step is never folded away: every failure and every final state reaches the view,
// and so does every event (a retry, a program's output), in its place. Flush hands over everything
// queued before it returns: the run calls it before its completion callback, so the view has every
// row's final state by then.
//
// Threads: State, Event and Flush from any thread; Drain
// and Detach on the main thread only. The view is touched only on the main
// thread, and not at all once Detach has returned.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "installer/progress_view.h"

namespace orva {

class TProgressRelay : public std::enable_shared_from_this<TProgressRelay> {
 public:
  using TEvent = std::function<void(IProgressView&)>;

  // Main thread. `mainThread` may be null: every change then throws
  // orva::Error, as a run without a hand-off cannot show anything.
  TProgressRelay(IProgressView& view, IMainThread* mainThread);

  // Whether the view shows a transfer's percent as it rises
  // (IProgressView::ShowsPercent, asked once).
  bool ShowsPercent() const { return showsPercent_; }

  // Hands the row's new state to the view (IProgressView::RowChanged). It
  // replaces a state of the same step still queued right before it.
  void State(int32_t row, TRowState state);
  // Calls `event` with the view, in its place among the row's changes.
  void Event(int32_t row, TEvent event);
  // Returns once every change queued before has reached the view.
  void Flush();
  // Main thread: applies every queued change. A view that throws loses that
  // one change; standard error says so.
  void Drain();
  // Main thread: from now on nothing reaches the view; queued changes are dropped.
  void Detach();

 private:
  struct TChange {
    std::optional<TRowState> State;  // a state, or nothing for an event
    TEvent Call;
  };
  // Queues `change` for `row` and posts a drain when none is due.
  void Queue(int32_t row, TChange change);

  IMainThread* const main_;
  const bool showsPercent_;

  std::mutex mutex_;  // everything below
  IProgressView* view_;
  bool drainPosted_ = false;
  std::vector<int32_t> order_;  // rows with queued changes, first changed first
  std::unordered_map<int32_t, std::vector<TChange>> queued_;
};

}  // namespace orva
