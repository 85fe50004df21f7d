/*
 * Queues row states and events from any thread and applies them on the main thread, either through
 * one posted Drain at a time or through Flush. Queue and Detach work on the shared queue under the
 * mutex, and Drain takes the queue whole.
 */
#include "installer/progress_relay.h"

#include <cstdio>
#include <exception>
#include <utility>

#include "core/error.h"

namespace orva {

TProgressRelay::TProgressRelay(IProgressView& view, IMainThread* mainThread)
    : main_(mainThread), showsPercent_(view.ShowsPercent()), view_(&view) {}

void TProgressRelay::State(int32_t row, TRowState state) { Queue(row, {std::move(state), {}}); }

void TProgressRelay::Event(int32_t row, TEvent event) { Queue(row, {{}, std::move(event)}); }

void TProgressRelay::Queue(int32_t row, TChange change) {
  if (main_ == nullptr) throw Error("No main-thread hand-off is set for the installer");
  {
    std::lock_guard lock(mutex_);
    if (view_ == nullptr) return;
    auto [found, added] = queued_.try_emplace(row);
    std::vector<TChange>& changes = found->second;
    if (added) order_.push_back(row);
    // If a download state at 10% was queued last, a 20% state of the same step replaces it. An
    // event queued in between stops the fold, because the last entry then holds no state.
    if (change.State && !changes.empty() && changes.back().State &&
        SameStep(*changes.back().State, *change.State))
      changes.back() = std::move(change);
    else
      changes.push_back(std::move(change));
    if (drainPosted_) return;
    drainPosted_ = true;
  }
  // Outside the lock: a main thread that runs posted calls at once may drain here.
  main_->Post([relay = shared_from_this()] { relay->Drain(); });
}

void TProgressRelay::Flush() {
  if (main_ == nullptr) throw Error("No main-thread hand-off is set for the installer");
  main_->RunAndWait([this] { Drain(); });
}

void TProgressRelay::Drain() {
  std::vector<int32_t> order;
  std::unordered_map<int32_t, std::vector<TChange>> queued;
  IProgressView* view = nullptr;
  {
    std::lock_guard lock(mutex_);
    order.swap(order_);
    queued.swap(queued_);
    // Cleared together with the swap, so a change queued while the view is being called posts a
    // fresh drain.
    drainPosted_ = false;
    view = view_;
  }
  // The view is called outside the lock, so workers never wait on it. After Detach there is
  // nothing to show.
  if (view == nullptr) return;
  for (const int32_t row : order) {
    for (TChange& change : queued[row]) {
      try {
        if (change.State)
          view->RowChanged(row, *change.State);
        else
          change.Call(*view);
      } catch (const std::exception& e) {
        // The view is the front end's: the run goes on without this change.
        std::fprintf(stderr, "A change of row %d could not be shown: %s\n", row, e.what());
      } catch (...) {
        std::fprintf(stderr, "A change of row %d could not be shown\n", row);
      }
    }
  }
}

void TProgressRelay::Detach() {
  std::lock_guard lock(mutex_);
  view_ = nullptr;
  order_.clear();
  queued_.clear();
}

}  // namespace orva
