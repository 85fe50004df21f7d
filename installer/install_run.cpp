#include "installer/install_run.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <system_error>

#include "api/rest_request.h"
#include "core/ascii.h"
#include "core/error.h"
#include "installer/description.h"
#include "installer/downloader.h"
#include "installer/install_manager.h"
#include "installer/module_files.h"
#include "installer/plan_builder.h"
#include "installer/transaction/recovery.h"

namespace orva {
namespace {

std::string ServiceKey(const std::string& name) { return TrimText(ascii::ToLower(name)); }

}  // namespace

TInstallRun::TInstallRun(TSetup setup)
    : root_(std::move(setup.Root)),
      os_(setup.Os != nullptr ? setup.Os : &os::SystemOs()),
      mainThread_(setup.MainThread),
      catalogue_(std::move(setup.Catalogue)),
      source_(std::move(setup.Source)),
      slots_(setup.ParallelDownloads > 0 ? setup.ParallelDownloads : kDefaultParallelDownloads),
      staged_(setup.Staged),
      commitDecided_(std::make_shared<TThreadHandle>(-1, false)),
      started_(std::make_shared<const std::vector<THandle>>()),
      rootLock_(std::move(setup.RootLock)),
      workerLimit_(slots_.Limit() +
                   static_cast<int>(std::max(1u, std::thread::hardware_concurrency()))) {
  if (!root_) throw Error("No install root is open for the run");
  if (!source_) throw Error("No download source is set for the run");
}

TInstallRun::~TInstallRun() {
  Cancel();
  // The front end waits for the rows before it lets a run go; a row still
  // under way here ends at its next checkpoint.
  Join();
  // A drain still queued on the main thread finds nothing to show.
  if (progress_) progress_->Detach();
  // Slots still held by tasks never run go back without asking for more work.
  slots_.OnRelease(nullptr);
  std::lock_guard lock(schedMutex_);
  tasks_.clear();
}

IMainThread& TInstallRun::MainThread() const {
  if (mainThread_ == nullptr) throw Error("No main-thread hand-off is set for the installer");
  return *mainThread_;
}

TProgressRelay& TInstallRun::Progress() const {
  if (!progress_) throw Error("The run has no plan, so nothing shows its rows");
  return *progress_;
}

record::TRecordJournal& TInstallRun::Record() const {
  if (!record_) throw Error("The run has no plan, so no record of installed modules is open");
  return *record_;
}

void TInstallRun::Plan(IProgressView& View, const std::vector<int32_t>& items) {
  // An interrupted staged run is repaired before anything reads the record.
  recovered_ = transaction::Recover(*root_, Os()).Summary;
  record_ = std::make_unique<record::TRecordJournal>(*root_);
  const TInstallPlan plan = BuildPlan(catalogue_, items, Os(), root_.get(), &record_->Found());
  if (progress_) progress_->Detach();
  progress_ = std::make_shared<TProgressRelay>(View, mainThread_);
  View.SetRecordCount(static_cast<int32_t>(plan.Rows.size()));
  for (size_t row = 0; row < plan.Rows.size(); ++row)
    ResolveModule(View, plan.Rows[row], static_cast<int32_t>(row));
}

void TInstallRun::ResolveModule(IProgressView& View, const TPlanRow& Row, int32_t RecordIndex) {
  switch (Row.Action) {
    case TRowAction::AlreadyInstalled:
      InfoAddView(View, Row.Module, RecordIndex, "(Already installed)");
      break;
    case TRowAction::UpToDate:
      InfoAddView(View, Row.Module, RecordIndex, "(Already to date)");
      break;
    case TRowAction::Kept: {
      // Nothing to download, place or stop for a file that stays as it is.
      View.SetValue(RecordIndex, ColumnMap.ModuleType, ModuleTypeText(*Row.Module));
      View.SetValue(RecordIndex, ColumnMap.Description,
                    FormatDescription(Row.Module->description, ""));
      TRowState kept;
      kept.Phase = TRowPhase::Kept;
      kept.InstalledVersion = Row.State.KeptVersion;
      kept.CatalogueVersion = Row.Module->version;
      kept.EndedAt = std::chrono::system_clock::now();
      View.RowChanged(RecordIndex, kept);
      break;
    }
    case TRowAction::Install:
    case TRowAction::Update:
      ModuleAddView(View, Row.Module, RecordIndex);
      if (Row.State.Incomplete) View.RowUnfinished(RecordIndex);
      break;
  }
}

void TInstallRun::InfoAddView(IProgressView& View, PModuleInfo Module, int32_t RecordIndex,
                              const std::string& SuffixDescription) {
  View.SetValue(RecordIndex, ColumnMap.ModuleType, ModuleTypeText(*Module));
  View.SetValue(RecordIndex, ColumnMap.Description,
                FormatDescription(Module->description, SuffixDescription));
  TRowState state;
  state.Phase = TRowPhase::UpToDate;
  state.CatalogueVersion = Module->version;
  state.EndedAt = std::chrono::system_clock::now();
  View.RowChanged(RecordIndex, state);
}

void TInstallRun::ModuleAddView(IProgressView& View, PModuleInfo Module, int32_t RecordIndex) {
  View.SetValue(RecordIndex, ColumnMap.ModuleType, ModuleTypeText(*Module));
  View.SetValue(RecordIndex, ColumnMap.Description, FormatDescription(Module->description, ""));
  auto thread = TDownloader::Create(*this, Module, RecordIndex);
  View.RowChanged(RecordIndex, thread->State());
  std::lock_guard lock(mutex_);
  handles_.push_back(thread->Handle());
  suspended_.push_back(std::move(thread));
}

void TInstallRun::Start(TDoneEvent Done) {
  std::vector<std::unique_ptr<TDownloader>> rows;
  {
    std::lock_guard lock(mutex_);
    done_ = Done;
    rows.swap(suspended_);
    started_ = std::make_shared<const std::vector<THandle>>(handles_);
  }
  if (rows.empty()) {
    struct Release {
      TInstallRun& run;
      ~Release() {
        std::lock_guard lock(run.liveMutex_);
        run.rootLock_.Reset();
      }
    } releaseAtEnd{*this};
    if (Done) Done();
    std::lock_guard lock(mutex_);
    done_ = nullptr;
    return;
  }
  // On disk before the first write under the root: a run that ends early
  // leaves these modules marked unfinished. A staged run writes nothing
  // under the root before its commit, which records them.
  if (staged_)
    StartStaging(rows.size());
  else
    BeginRecord(rows);
  api::GlobalInit();  // before the first worker thread exists
  // Every service the run installs is known as being installed before any
  // row looks for it, however fast a dependent module gets there.
  for (const auto& row : rows) {
    const PModuleInfo module = row->Module();
    if (row->Handle()->IsService && !TrimText(module->winservicename).empty())
      AddContinuedInstallService(module->winservicename, row->Handle());
  }
  // A staged run stops them in its commit.
  if (!staged_) MainServiceStop();
  unfinished_ = static_cast<int32_t>(rows.size());
  {
    // All counted before the first starts: the root is given back only when
    // the last one has ended.
    std::lock_guard lock(liveMutex_);
    live_ += static_cast<int>(rows.size());
  }
  {
    std::lock_guard lock(schedMutex_);
    rows_.reserve(rows_.size() + rows.size());
    for (auto& row : rows) {
      TDownloader* const raw = row.get();
      queued_.push_back(raw);
      rows_.emplace(raw, std::move(row));
    }
    rowsLeft_ += static_cast<int>(queued_.size());
  }
  // A freed slot lets the next row begin; a cancel releases every wait.
  slots_.OnRelease([this] {
    std::lock_guard lock(schedMutex_);
    Pump();
  });
  onStop_.emplace(StopToken(), std::function<void()>([this] {
                    std::lock_guard lock(schedMutex_);
                    Pump();
                  }));
  std::string failure;
  {
    std::lock_guard lock(schedMutex_);
    Pump();
    if (workers_ == 0) failure = spawnFailure_;
  }
  if (!failure.empty()) FailUnstarted(failure);
}

void TInstallRun::BeginRecord(const std::vector<std::unique_ptr<TDownloader>>& rows) {
  std::vector<std::pair<std::string, std::string>> begun;
  // Every row here has work: a kept row gets none (BuildPlan).
  for (const auto& row : rows) {
    const TModuleInfo& module = *row->Module();
    begun.emplace_back(module.name, module.version);
  }
  Record().Begin(begun);
}

void TInstallRun::StartStaging(size_t rows) {
  transaction::TCommitHooks hooks;
  for (const auto& service : catalogue_.Services)
    if (const std::string name = TrimText(service.winservicename); !name.empty())
      hooks.CatalogueServices.push_back(name);
  hooks.Running = [this](const std::string& name) { return ServiceRunning(name); };
  hooks.Stop = [this](const std::string& name) { Os().ServiceStop("", name, StopToken()); };
  // Not stoppable: a rolled-back commit leaves the services as it found them.
  hooks.Start = [this](const std::string& name) { Os().ServiceStart("", name); };
  hooks.Cancelled = [this] { return Cancelled(); };
  hooks.Cancel = [this] { Cancel(); };
  hooks.Report = [this](const std::string& message) { AddError(FormatDescription(message, "")); };
  // Read before anything is staged; the staging area is on the root's filesystem.
  space_ =
      std::make_unique<transaction::TSpaceAccount>(Os().FreeBytes(root_->Path()), root_->Path());
  commit_ = std::make_unique<transaction::TStagedCommit>(*root_, Record(), std::move(hooks), rows);
}

std::shared_ptr<const os::TRootFolder> TInstallRun::PlacementRoot() const {
  return commit_ ? commit_->Staging() : root_;
}

void TInstallRun::ArriveStaged(transaction::TStagedRow row) {
  if (commit_ && commit_->Arrive(std::move(row))) CommitDecidedNow();
}

void TInstallRun::LeaveStaging() {
  if (commit_ && commit_->Leave()) CommitDecidedNow();
}

void TInstallRun::CommitDecidedNow() {
  commitDecided_->MarkEnded();
  std::lock_guard lock(schedMutex_);
  Pump();
}

bool TInstallRun::Committed() const { return commit_ && commit_->Committed(); }

bool TInstallRun::NothingChanged() const { return commit_ && commit_->NothingChanged(); }

void TInstallRun::CompactRecord() {
  if (!record_) return;
  try {
    record_->Compact();
  } catch (const std::exception& e) {
    // The journal as appended stays valid; the next run compacts it.
    AddError(FormatDescription(e.what(), ""));
  }
}

void TInstallRun::Pump() {
  const bool stopping = stop_.stop_requested();
  // Rows begin in plan order, each with a slot; once cancelled, without one,
  // to end at once.
  while (!queued_.empty()) {
    TTransferSlot slot = stopping ? TTransferSlot() : slots_.TryAcquire();
    if (!stopping && !slot.Held()) break;
    tasks_.push_back({queued_.front(), std::move(slot)});
    queued_.pop_front();
  }
  for (auto it = parked_.begin(); it != parked_.end();) {
    const bool go = stopping || (std::all_of(it->Ended.begin(), it->Ended.end(),
                                             [](const THandle& h) { return h->Ended(); }) &&
                                 std::all_of(it->Ready.begin(), it->Ready.end(),
                                             [](const THandle& h) { return h->Ready(); }));
    if (!go) {
      ++it;
      continue;
    }
    tasks_.push_back({it->Row, {}});
    it = parked_.erase(it);
  }
  while (static_cast<int>(tasks_.size()) > idle_ && workers_ < workerLimit_) {
    try {
      threads_.emplace_back([this] { Work(); });
    } catch (const std::system_error& e) {
      // Fewer workers do the same work; with none at all the rows fail.
      spawnFailure_ = std::string("The installer thread could not be started: ") + e.what();
      break;
    }
    ++workers_;
    ++idle_;
    peakWorkers_ = std::max(peakWorkers_, workers_);
  }
  if (!tasks_.empty()) work_.notify_all();
}

void TInstallRun::Work() {
  std::unique_lock lock(schedMutex_);
  for (;;) {
    work_.wait(lock, [this] { return !tasks_.empty() || rowsLeft_ == 0; });
    if (tasks_.empty()) break;
    TTask task = std::move(tasks_.front());
    tasks_.pop_front();
    --idle_;
    lock.unlock();
    Advance(task.Row, std::move(task.Slot));
    lock.lock();
    ++idle_;
  }
  --idle_;
  --workers_;
  work_.notify_all();
}

void TInstallRun::Advance(TDownloader* row, TTransferSlot slot) {
  auto wait = row->Resume(std::move(slot));
  if (wait) {
    std::lock_guard lock(schedMutex_);
    parked_.push_back({row, std::move(wait->Ended), std::move(wait->Ready)});
    Pump();
    return;
  }
  row->Handle()->MarkEnded();
  std::unique_ptr<TDownloader> ended;
  {
    std::lock_guard lock(schedMutex_);
    if (auto node = rows_.extract(row)) ended = std::move(node.mapped());
    --rowsLeft_;
    Pump();
    if (rowsLeft_ == 0) work_.notify_all();
  }
  // Nothing reads an ended row again (its handle is shared on its own): its
  // strings, record entries and cells go now rather than with the run, so a
  // run's memory does not grow with its ended rows. Outside the lock, as a
  // slot still held would ask for more work on its release.
  ended.reset();
  CompleteInstallPart();
  RowEnded();
}

void TInstallRun::FailUnstarted(const std::string& why) {
  std::vector<TDownloader*> rows;
  std::deque<TTask> tasks;  // their slots go back once the lock is let go
  {
    std::lock_guard lock(schedMutex_);
    rows.assign(queued_.begin(), queued_.end());
    queued_.clear();
    tasks.swap(tasks_);
    for (auto& task : tasks) rows.push_back(task.Row);
    rowsLeft_ -= static_cast<int>(rows.size());
  }
  tasks.clear();
  // Like a failed download: the rows fail with the reason and the run ends.
  Cancel();
  for (TDownloader* row : rows) {
    row->ReportQuietly(why);
    LeaveStaging();
    row->Handle()->MarkEnded();
    CompleteInstallPart();
    RowEnded();
  }
}

int32_t TInstallRun::PartCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<int32_t>(handles_.size());
}

void TInstallRun::AddError(const std::string& entry) {
  std::lock_guard lock(mutex_);
  errors_.push_back(entry);
}

std::vector<std::string> TInstallRun::Errors() const {
  std::lock_guard lock(mutex_);
  return errors_;
}

void TInstallRun::AddContinuedInstallService(const std::string& Name, THandle Thread) {
  std::lock_guard lock(mutex_);
  services_[ServiceKey(Name)] = std::move(Thread);
}

THandle TInstallRun::GetContinuedInstallService(const std::string& Name) const {
  std::lock_guard lock(mutex_);
  const auto found = services_.find(ServiceKey(Name));
  return found == services_.end() ? nullptr : found->second;
}

void TInstallRun::CompleteInstallService(const std::string& Name) {
  std::lock_guard lock(mutex_);
  services_.erase(ServiceKey(Name));
}

bool TInstallRun::ServiceRunning(const std::string& Name) const {
  std::vector<std::string> running;
  Os().ServiceGetList("", os::SERVICE_WIN32, os::SERVICE_ACTIVE, running);
  const std::string wanted = ascii::ToLower(TrimText(Name));
  return !wanted.empty() && std::find(running.begin(), running.end(), wanted) != running.end();
}

void TInstallRun::MainServiceStop() {
  stoppedServices_.clear();
  for (const auto& service : catalogue_.Services) {
    const std::string name = TrimText(service.winservicename);
    if (name.empty()) continue;
    if (ServiceRunning(name)) stoppedServices_.insert(ascii::ToLower(name));
    Os().ServiceStop("", name, StopToken());
  }
}

void TInstallRun::MainServiceStart() {
  for (const auto& service : catalogue_.Services) {
    const std::string name = TrimText(service.winservicename);
    if (name.empty()) continue;
    // Not stoppable: a cancelled run still leaves its services running.
    Os().ServiceStart("", name);
    // A service that ran before the run and does not run after it is the
    // run's failure, whatever its modules did.
    if (stoppedServices_.count(ascii::ToLower(name)) != 0 && !ServiceRunning(name))
      AddError(FormatDescription("Service \"" + name + "\" is not running after the installation.",
                                 "( " + service.description + " )"));
  }
  stoppedServices_.clear();
}

void TInstallRun::CompleteInstallPart() {
  if (unfinished_.fetch_sub(1) - 1 != 0) return;
  CompactRecord();
  TDoneEvent done;
  {
    std::lock_guard lock(mutex_);
    done = done_;
  }
  if (!done) {
    if (commit_) commit_->Finish();
    return;
  }
  // A staged run stopped services only in a commit that went through.
  if (commit_ && commit_->Committed()) {
    stoppedServices_.clear();
    for (const std::string& name : commit_->StoppedCatalogueServices())
      stoppedServices_.insert(ascii::ToLower(name));
  }
  if (!commit_ || commit_->Committed()) MainServiceStart();
  // After the services' start: until then recovery owes them a start.
  if (commit_) commit_->Finish();
  try {
    // Every row's last word is in the view before the front end hears of the end.
    if (progress_) progress_->Flush();
    done();
  } catch (const std::exception& e) {
    // The front end that should hear of the end is what failed, so standard
    // error is the one place left to say so; the run still completes.
    std::fprintf(stderr, "The end of the installation could not be reported: %s\n", e.what());
  }
  Clear();
  std::lock_guard lock(mutex_);
  done_ = nullptr;
}

void TInstallRun::RowEnded() {
  {
    std::lock_guard lock(liveMutex_);
    if (--live_ != 0) return;
    rootLock_.Reset();
  }
  // Whoever waits for the run to go idle serves the main thread: this wakes
  // that wait now rather than at the end of its serving slice.
  if (mainThread_ != nullptr) mainThread_->Post([] {});
}

bool TInstallRun::Running() const {
  std::lock_guard lock(liveMutex_);
  return live_ > 0;
}

bool TInstallRun::Idle() const {
  if (Running()) return false;
  std::lock_guard lock(schedMutex_);
  return workers_ == 0;
}

int TInstallRun::PeakWorkers() const {
  std::lock_guard lock(schedMutex_);
  return peakWorkers_;
}

void TInstallRun::Join() {
  std::vector<std::jthread> threads;
  {
    std::lock_guard lock(schedMutex_);
    threads.swap(threads_);
  }
  for (auto& thread : threads)
    if (thread.joinable()) thread.join();
}

void TInstallRun::Clear() {
  std::vector<std::unique_ptr<TDownloader>> unstarted;
  std::lock_guard lock(mutex_);
  errors_.clear();
  handles_.clear();
  unstarted.swap(suspended_);
  services_.clear();
}

}  // namespace orva
