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

constexpr int32_t kStatus = 2;
constexpr int32_t kError = 3;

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
  void RowFailed(int32_t record, TRowStep step) override {
    Add(record, "failed at " + std::string(RowStepWord(step)));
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

// The two rows' changes, interleaved as two workers would make them.
void PostRows(TProgressRelay& relay) {
  relay.Cell(0, kStatus, 202);
  relay.Cell(1, kStatus, 202);
  for (int32_t percent = 1; percent <= 60; ++percent) {
    if (percent <= 40) relay.Cell(0, kStatus, percent);
    relay.Cell(1, kStatus, percent);
  }
  relay.Event(0, [](IProgressView& view) { view.NoteRetry(0, 1, 3, "reset"); });
  for (int32_t percent = 0; percent <= 30; ++percent) relay.Cell(0, kStatus, percent);
  relay.Event(1, [](IProgressView& view) { view.RowFailed(1, TRowStep::Transfer); });
  relay.Cell(1, kError, 0);
  relay.Cell(1, kStatus, 501);
  relay.Cell(0, kStatus, 202);
  relay.Cell(0, kStatus, 200);
}

const std::vector<std::string> kRow0{"202", "40", "retry 1 reset", "30", "202", "200"};
const std::vector<std::string> kRow1{"202", "60", "failed at transfer", "3=0", "501"};

// The main thread is held until a worker has made every change: had a change
// waited for the main thread, the worker would never get there.
TEST(ProgressRelay, AWorkerPostsWhileTheMainThreadIsBusyAndOnlyPercentsAreFolded) {
  WatchedMainThread main;
  LogView view;
  const auto relay = std::make_shared<TProgressRelay>(view, &main, kStatus);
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
  relay->Cell(0, kStatus, 7);
  EXPECT_EQ(main.posts, 2);
  main.Serve(std::chrono::milliseconds(0));
  EXPECT_EQ(view.lines.back(), "0:7");
}

// A worker's Flush returns only once the view has every change made before
// it: the main thread serves only after the worker has begun to wait.
TEST(ProgressRelay, FlushReturnsWhenTheViewHasEveryChange) {
  WatchedMainThread main;
  LogView view;
  const auto relay = std::make_shared<TProgressRelay>(view, &main, kStatus);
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
  const auto relay = std::make_shared<TProgressRelay>(view, &main, kStatus);
  view.ThrowOn = 202;
  relay->Cell(0, kStatus, 202);
  relay->Cell(0, kStatus, 200);
  main.Serve(std::chrono::milliseconds(0));
  EXPECT_EQ(view.Row(0), std::vector<std::string>{"200"});

  relay->Cell(1, kStatus, 501);
  relay->Detach();
  relay->Cell(1, kStatus, 404);
  main.Serve(std::chrono::milliseconds(0));
  EXPECT_TRUE(view.Row(1).empty());
}

}  // namespace
}  // namespace orva
