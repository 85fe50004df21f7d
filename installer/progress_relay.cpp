#include "installer/progress_relay.h"

#include <cstdio>
#include <exception>
#include <utility>

#include "core/error.h"

namespace orva {
namespace {

bool IsPercent(const TCellValue& value) {
  const auto* code = std::get_if<int32_t>(&value);
  return code != nullptr && *code >= 0 && *code <= 100;
}

}  // namespace

TProgressRelay::TProgressRelay(IProgressView& view, IMainThread* mainThread, int32_t statusColumn)
    : main_(mainThread),
      statusColumn_(statusColumn),
      showsPercent_(view.ShowsPercent()),
      view_(&view) {}

void TProgressRelay::Cell(int32_t row, int32_t column, TCellValue value) {
  Queue(row, {column, std::move(value), {}});
}

void TProgressRelay::Event(int32_t row, TEvent event) { Queue(row, {-1, {}, std::move(event)}); }

void TProgressRelay::Queue(int32_t row, TChange change) {
  if (main_ == nullptr) throw Error("No main-thread hand-off is set for the installer");
  const bool percent = change.Column == statusColumn_ && IsPercent(change.Value);
  {
    std::lock_guard lock(mutex_);
    if (view_ == nullptr) return;
    auto [found, added] = queued_.try_emplace(row);
    std::vector<TChange>& changes = found->second;
    if (added) order_.push_back(row);
    if (percent && !changes.empty() && changes.back().Column == statusColumn_ &&
        IsPercent(changes.back().Value))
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
    drainPosted_ = false;
    view = view_;
  }
  if (view == nullptr) return;
  for (const int32_t row : order) {
    for (TChange& change : queued[row]) {
      try {
        if (change.Column < 0)
          change.Call(*view);
        else
          view->SetValue(row, change.Column, change.Value);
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
