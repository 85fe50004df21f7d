// One run of the install engine, from its plan to the end of its last
// installer thread. It owns everything a run needs: the install root (opened,
// with its run lock), the OS layer and the main-thread hand-off it was planned
// with, its own copy of the catalogue (rows point into it, so the front end
// may load another catalogue meanwhile) and the catalogue's download source,
// the error list, the register of
// services being installed, the installer threads, and a stop source whose
// token reaches every step that blocks: the wait for a download slot, the
// download, service starts and stops, and the wait for a set-up program.
//
// TInstallRun keeps the rows' places and order, but a row gets a thread only
// when it can work: the run has a few workers (at most the transfer limit
// plus the machine's cores, however many rows there are) and hands them
// rows in plan order. A row that has not begun waits for a transfer slot, and
// a row that waits for other rows (a module for the service it depends on, a
// service for every other module) is parked: the run owns these waits as
// conditions and looks at them again whenever a row ends, becomes ready, gives
// back its slot, or the run is cancelled, which releases every waiting row at
// once. Waiting rows cost no thread.
//
// A staged run (TSetup::Staged) places every row's files into a staging area
// and puts them under the root in one commit once every row is staged
// (installer/transaction/staged_commit.h); its rows reach the root only after
// that. PlacementRoot is where a row writes its files; ArriveStaged and
// LeaveStaging are where a row meets the commit, and a staged row parks on
// CommitHandle until the commit is decided. The rows count what they stage
// against the free space (StagingSpace).
//
// TInstallManager (install_manager.h) is the class-level front that creates a
// run in Prepare and keeps the latest one. The workers are std::jthreads owned
// here and joined: by Join once every row has ended, at the latest by the
// destructor, which therefore must not run on a worker (the engine session
// joins a run before it lets it go).
//
// Threads: Plan, Start and Join on the main thread; everything else from any.
// The rows reach the front end's table only through the run's progress relay
// (progress_relay.h): a worker posts its row's changes and goes on, and the
// main thread applies them when it serves its hand-off. The run flushes the
// relay (one round trip) before its completion callback, so whoever waits
// for the run must keep serving hand-offs.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "catalogue/module_info.h"
#include "installer/archive/core_budget.h"
#include "installer/download_source.h"
#include "installer/progress_relay.h"
#include "installer/progress_view.h"
#include "installer/record/record_journal.h"
#include "installer/thread_handle.h"
#include "installer/transaction/space_account.h"
#include "installer/transaction/staged_commit.h"
#include "installer/transfer_slots.h"
#include "os/os_layer.h"
#include "os/posix/unique_fd.h"
#include "os/root_folder.h"

namespace orva {

class TDownloader;
struct TPlanRow;

using TDoneEvent = std::function<void()>;

class TInstallRun {
 public:
  struct TSetup {
    std::shared_ptr<const os::TRootFolder> Root;  // opened
    os::posix::UniqueFd RootLock;                 // held until the last thread ends
    os::IOperatingSystem* Os = nullptr;           // outlives the run
    IMainThread* MainThread = nullptr;            // outlives the run; may be set later
    TMeta Catalogue;
    std::shared_ptr<IDownloadSource> Source;  // where the catalogue's files come from
    // Downloads at once; 0 takes kDefaultParallelDownloads.
    int ParallelDownloads = 0;
    bool Staged = false;  // one commit for the whole run
  };

  explicit TInstallRun(TSetup setup);
  // Cancels what still runs and joins every thread.
  ~TInstallRun();
  TInstallRun(const TInstallRun&) = delete;
  TInstallRun& operator=(const TInstallRun&) = delete;

  const os::TRootFolder& Root() const { return *root_; }
  const std::shared_ptr<const os::TRootFolder>& RootFolder() const { return root_; }
  os::IOperatingSystem& Os() const { return *os_; }
  // Throws orva::Error when the front end set none.
  IMainThread& MainThread() const;
  const TMeta& Catalogue() const { return catalogue_; }
  IDownloadSource& Source() const { return *source_; }
  TTransferSlots& Slots() { return slots_; }
  // The cores the rows' unpacks share (archive/core_budget.h).
  archive::TCoreBudget& Cores() { return cores_; }
  // Where the rows post their changes for the view; made by Plan.
  TProgressRelay& Progress() const;

  bool Staged() const { return staged_; }
  // Where the rows write their files: the staging area of a staged run once
  // it has started, else the root.
  std::shared_ptr<const os::TRootFolder> PlacementRoot() const;
  // The free space a staged run's rows count their files against; null
  // outside a staged run.
  transaction::TSpaceAccount* StagingSpace() const { return space_.get(); }
  // A staged row's files are staged / it ended without them. The last of the
  // rows to do either decides the commit, on its own thread.
  void ArriveStaged(transaction::TStagedRow row);
  void LeaveStaging();
  // Ended once a staged run's commit is decided.
  const THandle& CommitHandle() const { return commitDecided_; }
  bool CommitDecided() const { return commitDecided_->Ended(); }
  bool Committed() const;
  // A staged run that ended without changing anything under the root.
  bool NothingChanged() const;
  // What Plan's recovery of an interrupted staged run did (empty: nothing).
  const std::string& Recovered() const { return recovered_; }

  // The record of installed modules, as Plan read it; the run appends to it.
  // Throws orva::Error before Plan.
  record::TRecordJournal& Record() const;

  // Recovers an interrupted staged run first (transaction/recovery.h), then
  // builds the plan (BuildPlan, plan_builder.h) into View. One suspended
  // thread per row with work; a kept row is done at once and gets none.
  void Plan(IProgressView& View, const std::vector<int32_t>& items);
  // Stops the catalogue's services and starts the threads. Without threads,
  // Done is called at once on this thread and the root lock is given back.
  void Start(TDoneEvent Done);
  int32_t PartCount() const;

  // Any thread. The threads stop at their checkpoints; every wait of the run
  // that takes the stop token ends at once.
  void Cancel() { stop_.request_stop(); }
  bool Cancelled() const { return stop_.stop_requested(); }
  std::stop_token StopToken() const { return stop_.get_token(); }

  void AddError(const std::string& entry);
  std::vector<std::string> Errors() const;

  // Register of services being installed; names keyed lower-cased, trimmed.
  void AddContinuedInstallService(const std::string& Name, THandle Thread);
  THandle GetContinuedInstallService(const std::string& Name) const;
  void CompleteInstallService(const std::string& Name);
  // The completion states of the started threads, in row order; fixed by Start.
  const std::vector<THandle>& StartedHandles() const { return *started_; }

  // Whether the service (name trimmed, any case) exists and is running.
  bool ServiceRunning(const std::string& Name) const;

  // True while any row of this run has not ended. The last row to end posts
  // an empty call to the main thread, so a main thread that serves its
  // hand-off until this is false wakes as soon as it is.
  bool Running() const;
  // The most workers this run had at once; never more than WorkerLimit().
  int PeakWorkers() const;
  int WorkerLimit() const { return workerLimit_; }
  // True once no row runs and every worker has left the run's code: no
  // worker holds anything of the run any more.
  bool Idle() const;
  // Joins the run's threads; once Running() is false, at once. Never on a
  // worker of the run: whoever owns the run lets it go only after joining
  // it, or once it is Idle, so its last reference never goes on a worker.
  void Join();
  // Empties the error list, the plan's thread lists and the register.
  // Threads created but never started are freed.
  void Clear();

  // Each started thread calls this once at its end (before its last status).
  void CompleteInstallPart();

 private:
  void ResolveModule(IProgressView& View, const TPlanRow& Row, int32_t RecordIndex);
  void InfoAddView(IProgressView& View, PModuleInfo Module, int32_t RecordIndex,
                   const std::string& SuffixDescription);
  void ModuleAddView(IProgressView& View, PModuleInfo Module, int32_t RecordIndex);
  void MainServiceStop();
  void MainServiceStart();
  // Hands runnable rows to workers and starts workers as needed; with
  // schedMutex_ held.
  void Pump();
  void Work();
  // Runs one row on until it ends or waits.
  void Advance(TDownloader* row, TTransferSlot slot);
  void RowEnded();
  // No worker could be started: every row not yet begun fails with `why`.
  void FailUnstarted(const std::string& why);
  // Writes "begun" for the modules `rows` will write (a row that keeps its
  // file writes nothing of it), before any of them starts.
  void BeginRecord(const std::vector<std::unique_ptr<TDownloader>>& rows);
  void CompactRecord();
  // A staged run's commit, made by Start.
  void StartStaging(size_t rows);
  // Once the commit is decided: the parked rows go on.
  void CommitDecidedNow();

  const std::shared_ptr<const os::TRootFolder> root_;
  os::IOperatingSystem* const os_;
  IMainThread* const mainThread_;
  const TMeta catalogue_;
  const std::shared_ptr<IDownloadSource> source_;
  archive::TCoreBudget cores_;
  std::stop_source stop_;
  TTransferSlots slots_;
  std::unique_ptr<record::TRecordJournal> record_;  // made by Plan
  // Shared with the drains it has posted, which may outlive the run.
  std::shared_ptr<TProgressRelay> progress_;  // made by Plan
  const bool staged_;
  std::unique_ptr<transaction::TStagedCommit> commit_;  // made by Start when staged
  std::unique_ptr<transaction::TSpaceAccount> space_;   // with commit_
  const THandle commitDecided_;
  std::string recovered_;

  mutable std::mutex mutex_;                             // the lists below
  std::vector<std::unique_ptr<TDownloader>> suspended_;  // created, not started
  std::vector<THandle> handles_;                         // every thread of the plan
  std::map<std::string, THandle> services_;              // being installed
  std::vector<std::string> errors_;
  TDoneEvent done_;
  std::shared_ptr<const std::vector<THandle>> started_;
  // Services running before MainServiceStop (lower-cased): owed a running
  // state at the end.
  std::set<std::string> stoppedServices_;
  std::atomic<int32_t> unfinished_{0};  // threads that have not completed

  mutable std::mutex liveMutex_;  // live_ and rootLock_
  int live_ = 0;                  // rows not yet ended
  os::posix::UniqueFd rootLock_;

  struct TParked {
    TDownloader* Row;
    std::vector<THandle> Ended;
    std::vector<THandle> Ready;
  };
  struct TTask {
    TDownloader* Row;
    TTransferSlot Slot;
  };
  const int workerLimit_;
  mutable std::mutex schedMutex_;  // everything below
  std::condition_variable work_;
  // Started and not yet ended; an ended row is freed by the worker that ended it.
  std::unordered_map<const TDownloader*, std::unique_ptr<TDownloader>> rows_;
  std::deque<TDownloader*> queued_;  // not begun, in row order
  std::vector<TParked> parked_;      // waiting for other rows
  std::deque<TTask> tasks_;          // ready for a worker
  int rowsLeft_ = 0;
  int idle_ = 0;
  int workers_ = 0;
  int peakWorkers_ = 0;
  std::string spawnFailure_;
  std::vector<std::jthread> threads_;
  std::optional<std::stop_callback<std::function<void()>>> onStop_;
};

}  // namespace orva
