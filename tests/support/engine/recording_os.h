// Test doubles for the install engine: an operating-system layer that keeps
// services in memory and records every call, a progress table that records
// every cell write (and whether it came from the main thread), and a main
// loop that runs the hand-offs of worker threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "installer/progress_view.h"
#include "installer/queued_main_thread.h"
#include "os/os_layer.h"

namespace orva::test {

class RecordingOs : public os::IOperatingSystem {
 public:
  // What a launch does: returns the exit code and may set the error text.
  using LaunchHandler = std::function<int32_t(const std::string& file, const std::string& params,
                                              std::string& error)>;

  void AddService(const std::string& name, bool running = false);
  bool HasService(const std::string& name) const;
  // Starts of this service fail from now on (it stays stopped).
  void RefuseStart(const std::string& name);
  bool IsRunning(const std::string& name) const;
  void SetFileVersion(const std::string& file, const std::string& version);
  // FreeBytes gives this from now on instead of the filesystem's own figure
  // (nothing: the real one again).
  void SetFreeBytes(std::optional<uint64_t> bytes);
  void OnLaunch(LaunchHandler handler);
  // Called after each recorded call, on the caller's thread, without a lock.
  void OnCall(std::function<void(const std::string& call)> hook);

  // "ServiceStop svc", "ServiceStart svc", "Launch file|params|dir",
  // "ServiceGetList", "ServiceInstalled svc", "FileVersion file", in order.
  std::vector<std::string> Calls() const;
  std::vector<std::string> CallsStartingWith(const std::string& prefix) const;

  bool ServiceStart(const std::string& sMachine, const std::string& sService,
                    std::stop_token Stop = {}) override;
  bool ServiceStop(const std::string& sMachine, const std::string& sService,
                   std::stop_token Stop = {}) override;
  bool ServiceGetList(const std::string& sMachine, uint32_t dwServiceType, uint32_t dwServiceState,
                      std::vector<std::string>& slServicesList) override;
  bool ServiceInstalled(const std::string& ServiceName) override;
  std::string FileVersion(const std::string& FileName) override;
  // Not recorded.
  uint64_t FreeBytes(const std::string& Folder) override;
  int32_t ShellExecute_AndWait(const std::string& Operation, const std::string& FileName,
                               const std::string& Parameter, const std::string& Directory,
                               uint16_t Show, bool bWait, std::string& Error,
                               std::stop_token Stop = {}) override;
  // The stop token of the launch under way on this thread, for a handler
  // that plays a program which runs until the run is cancelled.
  static std::stop_token LaunchStop();

 private:
  void Record(std::string call);
  void Notify(const std::string& call);

  mutable std::mutex mutex_;
  std::map<std::string, bool> services_;  // lower-cased name -> running
  std::set<std::string> refused_;         // lower-cased names that never start
  std::map<std::string, std::string> versions_;
  std::optional<uint64_t> freeBytes_;
  std::vector<std::string> calls_;
  LaunchHandler launch_;
  std::function<void(const std::string&)> onCall_;
};

// The main thread of a test: the engine's queued hand-off, served by the test
// thread.
class TestMainLoop : public TQueuedMainThread {
 public:
  // Runs the queued hand-offs, waiting up to a few milliseconds for one.
  void Serve() { TQueuedMainThread::Serve(std::chrono::milliseconds(5)); }
  // Serves until `done` holds.
  void RunUntil(const std::function<bool()>& done) {
    while (!done()) Serve();
  }
  void RunAndWait(const std::function<void()>& call) override {
    if (!IsMainThread()) {
      std::lock_guard lock(waitMutex_);
      ++waits_;
      waiting_.notify_all();
    }
    TQueuedMainThread::RunAndWait(call);
  }
  // Holds the main thread, serving nothing, until a worker waits for it.
  void HoldUntilAWorkerWaits() {
    std::unique_lock lock(waitMutex_);
    waiting_.wait(lock, [this] { return waits_ > 0; });
  }
  // Calls of workers that waited for the main thread so far.
  int WorkerWaits() const {
    std::lock_guard lock(waitMutex_);
    return waits_;
  }

 private:
  mutable std::mutex waitMutex_;
  std::condition_variable waiting_;
  int waits_ = 0;
};

// Cell value written, with its row and column.
struct CellWrite {
  int32_t Row;
  int32_t Column;
  TCellValue Value;
};

class RecordingView : public IProgressView {
 public:
  explicit RecordingView(const IMainThread& mainThread) : main_(mainThread) {}
  int32_t RecordCount() const override { return count_; }
  void SetRecordCount(int32_t count) override;
  TCellValue Value(int32_t record, int32_t column) const override;
  void SetValue(int32_t record, int32_t column, const TCellValue& value) override;
  bool ShowsPercent() const override { return Percent; }

  // Whether the view asks for every percent of a transfer; set before the plan.
  bool Percent = true;
  // Status codes written into `row`, in order (integers of the status column).
  std::vector<int32_t> Statuses(int32_t row, int32_t statusColumn) const;
  const std::vector<CellWrite>& Writes() const { return writes_; }
  bool WrittenOffMainThread() const { return offMain_; }
  // Called on the main thread after each cell write.
  std::function<void(const CellWrite&)> OnWrite;

 private:
  const IMainThread& main_;
  int32_t count_ = 0;
  std::map<std::pair<int32_t, int32_t>, TCellValue> cells_;
  std::vector<CellWrite> writes_;
  std::atomic<bool> offMain_{false};
};

}  // namespace orva::test
