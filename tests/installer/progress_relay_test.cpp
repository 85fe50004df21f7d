#include "installer/progress_relay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "installer/queued_main_thread.h"

namespace orva {
namespace {

constexpr int32_t kStatus = TColumnMap{}.Status;

// Every change as one line, "row:what", in the order the view got them.
class LogView : public IProgressView {
 public:
  int32_t RecordCount() const override { return 2; }
  void SetRecordCount(int32_t) override {}
  TCellValue Value(int32_t, int32_t) const override { return {}; }
  void SetValue(int32_t record, int32_t column, const TCellValue& value) override {
    const int32_t code = std::get<int32_t>(value);
    if (code == ThrowOn) throw std::runtime_error("the view refused it");
    Add(record, (column == kStatus ? "" : std::to_string(column) + "=") + std::to_string(code));
  }
  // The cells as the grid gets them, after the failure's step.
  void RowChanged(int32_t record, const TRowState& state) override {
    if (state.Phase == TRowPhase::Failed)
      Add(record, "failed at " + std::string(RowStepWord(state.Step)));
    ShowRowCells(*this, TColumnMap{}, record, state);
  }
  void NoteRetry(int32_t record, int32_t retry, int32_t, const std::string& reason) override {
    Add(record, "retry " + std::to_string(retry) + " " + reason);
  }
  std::vector<std::string> Row(int32_t record) const {
    std::vector<std::string> out;
    for (const auto& line : lines)
      if (line.starts_with(std::to_string(record) + ":")) out.push_back(line.substr(2));
    return out;
  }
  std::vector<std::string> lines;
  int32_t ThrowOn = -1;

 private:
  void Add(int32_t record, const std::string& what) {
    lines.push_back(std::to_string(record) + ":" + what);
  }
};

// Counts the drains posted and tells when a worker waits for the main thread.
class WatchedMainThread : public TQueuedMainThread {
 public:
  void Post(std::function<void()> call) override {
    ++posts;
    TQueuedMainThread::Post(std::move(call));
  }
  void RunAndWait(const std::function<void()>& call) override {
    {
      std::lock_guard lock(mutex_);
      waiting_ = true;
    }
    changed_.notify_all();
    TQueuedMainThread::RunAndWait(call);
  }
  void WaitForAWaitingWorker() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return waiting_; });
  }
  std::atomic<int> posts{0};

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool waiting_ = false;
};

TRowState At(TRowPhase phase, std::optional<int32_t> percent = std::nullopt) {
  TRowState state;
  state.Phase = phase;
  state.Percent = percent;
  return state;
}

// The two rows' changes, interleaved as two workers would make them.
void PostRows(TProgressRelay& relay) {
  relay.State(0, At(TRowPhase::Downloading));
  relay.State(1, At(TRowPhase::Downloading));
  for (int32_t percent = 1; percent <= 60; ++percent) {
    if (percent <= 40) relay.State(0, At(TRowPhase::Downloading, percent));
    relay.State(1, At(TRowPhase::Downloading, percent));
  }
  relay.Event(0, [](IProgressView& view) { view.NoteRetry(0, 1, 3, "reset"); });
  for (int32_t percent = 0; percent <= 30; ++percent)
    relay.State(0, At(TRowPhase::Downloading, percent));
  relay.State(1, At(TRowPhase::Failed));
  relay.State(1, At(TRowPhase::Cancelled));
  relay.State(0, At(TRowPhase::Placing));
  relay.State(0, At(TRowPhase::Done));
}

// A transfer's start and its percents are steps of their own; the failure
// and the cancel after it both arrive.
const std::vector<std::string> kRow0{"202", "40", "retry 1 reset", "30", "202", "200"};
const std::vector<std::string> kRow1{"202", "60", "failed at transfer", "3=0", "501", "404"};

// The main thread is held until a worker has made every change: had a change
// waited for the main thread, the worker would never get there.
TEST(ProgressRelay, AWorkerPostsWhileTheMainThreadIsBusyAndOnlyAStepsStatesAreFolded) {
  WatchedMainThread main;
  LogView view;
  const auto relay = std::make_shared<TProgressRelay>(view, &main);
  std::promise<void> posted;
  std::thread worker([&] {
    PostRows(*relay);
    posted.set_value();
  });
  posted.get_future().wait();
  worker.join();
  EXPECT_TRUE(view.lines.empty()) << "nothing reaches the view off the main thread";
  EXPECT_EQ(main.posts, 1) << "one drain for every change made meanwhile";

  main.Serve(std::chrono::milliseconds(0));
  EXPECT_EQ(view.Row(0), kRow0);
  EXPECT_EQ(view.Row(1), kRow1);

  // Drained, the next change posts again.
  relay->State(0, At(TRowPhase::Downloading, 7));
  EXPECT_EQ(main.posts, 2);
  main.Serve(std::chrono::milliseconds(0));
  EXPECT_EQ(view.lines.back(), "0:7");
}

// A worker's Flush returns only once the view has every change made before
// it: the main thread serves only after the worker has begun to wait.
TEST(ProgressRelay, FlushReturnsWhenTheViewHasEveryChange) {
  WatchedMainThread main;
  LogView view;
  const auto relay = std::make_shared<TProgressRelay>(view, &main);
  std::vector<std::string> seen0, seen1;
  std::atomic<bool> flushed = false;
  std::thread worker([&] {
    PostRows(*relay);
    relay->Flush();
    seen0 = view.Row(0);
    seen1 = view.Row(1);
    flushed = true;
  });
  main.WaitForAWaitingWorker();
  // The worker says it waits just before its call is queued: serve until
  // the call has run, each pass returning as soon as something is queued.
  while (!flushed) main.Serve(std::chrono::milliseconds(50));
  worker.join();
  EXPECT_EQ(seen0, kRow0);
  EXPECT_EQ(seen1, kRow1);
}

TEST(ProgressRelay, AViewThatThrowsLosesThatChangeAndADetachedOneGetsNothing) {
  TQueuedMainThread main;
  LogView view;
  const auto relay = std::make_shared<TProgressRelay>(view, &main);
  view.ThrowOn = 202;
  relay->State(0, At(TRowPhase::Downloading));
  relay->State(0, At(TRowPhase::Done));
  main.Serve(std::chrono::milliseconds(0));
  EXPECT_EQ(view.Row(0), std::vector<std::string>{"200"});

  relay->State(1, At(TRowPhase::Failed));
  relay->Detach();
  relay->State(1, At(TRowPhase::Cancelled));
  main.Serve(std::chrono::milliseconds(0));
  EXPECT_TRUE(view.Row(1).empty());
}

}  // namespace
}  // namespace orva
