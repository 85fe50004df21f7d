#include "installer/install_run.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "api/rest_request.h"
#include "api/url_mask.h"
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
      source_(setup.Source ? std::move(setup.Source) : DownloadSource()),
      staged_(setup.Staged),
      started_(std::make_shared<const std::vector<THandle>>()),
      rootLock_(std::move(setup.RootLock)) {
  if (!root_) throw Error("No install root is open for the run");
}

TInstallRun::~TInstallRun() {
  Cancel();
  // The front end waits for the bodies before it lets a run go; a body still
  // under way here ends at its next checkpoint.
  Join();
}

IMainThread& TInstallRun::MainThread() const {
  if (mainThread_ == nullptr) throw Error("No main-thread hand-off is set for the installer");
  return *mainThread_;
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
    case TRowAction::Kept:
      // Nothing to download, place or stop for a file that stays as it is.
      View.SetValue(RecordIndex, ColumnMap.ModuleType, ModuleTypeText(*Row.Module));
      View.SetValue(RecordIndex, ColumnMap.Description,
                    FormatDescription(Row.Module->description, ""));
      View.RowKept(RecordIndex, Row.State.KeptVersion, Row.Module->version);
      View.SetValue(RecordIndex, ColumnMap.Status, STATUS_DONE);
      break;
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
  View.SetValue(RecordIndex, ColumnMap.Status, STATUS_DONE);
}

void TInstallRun::ModuleAddView(IProgressView& View, PModuleInfo Module, int32_t RecordIndex) {
  View.SetValue(RecordIndex, ColumnMap.ModuleType, ModuleTypeText(*Module));
  View.SetValue(RecordIndex, ColumnMap.Description, FormatDescription(Module->description, ""));
  View.SetValue(RecordIndex, ColumnMap.Status, STATUS_QUEUED);
  View.RowAddress(RecordIndex, api::MaskUrlCredentials(Module->url));
  auto thread = TDownloader::Create(*this, View, Module, RecordIndex);
  std::lock_guard lock(mutex_);
  handles_.push_back(thread->Handle());
  suspended_.push_back(std::move(thread));
}

void TInstallRun::Start(TDoneEvent Done) {
  std::vector<std::unique_ptr<TDownloader>> threads;
  {
    std::lock_guard lock(mutex_);
    done_ = Done;
    threads.swap(suspended_);
    started_ = std::make_shared<const std::vector<THandle>>(handles_);
  }
  if (threads.empty()) {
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
    StartStaging(threads.size());
  else
    BeginRecord(threads);
  api::GlobalInit();  // before the first worker thread exists
  // Every service the run installs is known as being installed before any
  // thread looks for it, however fast a dependent module gets there.
  for (const auto& thread : threads) {
    const PModuleInfo module = thread->Module();
    if (thread->Handle()->IsService && !TrimText(module->winservicename).empty())
      AddContinuedInstallService(module->winservicename, thread->Handle());
  }
  // A staged run stops them in its commit.
  if (!staged_) MainServiceStop();
  unfinished_ = static_cast<int32_t>(threads.size());
  {
    // All counted before the first starts: the root is given back only when
    // the last one has ended.
    std::lock_guard lock(liveMutex_);
    live_ += static_cast<int>(threads.size());
  }
  threads_.reserve(threads_.size() + threads.size());
  for (auto& thread : threads) Launch(std::move(thread));
}

void TInstallRun::BeginRecord(const std::vector<std::unique_ptr<TDownloader>>& threads) {
  std::vector<std::pair<std::string, std::string>> begun;
  // Every thread's row has work: a kept row gets none (BuildPlan).
  for (const auto& thread : threads) {
    const TModuleInfo& module = *thread->Module();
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
  commit_ = std::make_unique<transaction::TStagedCommit>(*root_, Record(), std::move(hooks), rows);
}

std::shared_ptr<const os::TRootFolder> TInstallRun::PlacementRoot() const {
  return commit_ ? commit_->Staging() : root_;
}

bool TInstallRun::AwaitCommit(transaction::TStagedRow row) {
  return commit_ && commit_->Arrive(std::move(row));
}

void TInstallRun::LeaveStaging() {
  if (commit_) commit_->Leave();
}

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

void TInstallRun::Launch(std::unique_ptr<TDownloader> thread) {
  // Owned by the thread once it runs; until then here, so that a thread that
  // cannot be created still reports on its row.
  TDownloader* const raw = thread.release();
  const THandle handle = raw->Handle();
  try {
    threads_.emplace_back([this, raw, handle] {
      std::unique_ptr<TDownloader> body(raw);
      body->Execute();
      body.reset();
      handle->MarkEnded();
      ThreadEnded();
    });
  } catch (const std::system_error& e) {
    // Like a failed download: the row fails with the reason and the run ends.
    const std::unique_ptr<TDownloader> body(raw);
    body->ReportQuietly(std::string("The installer thread could not be started: ") + e.what());
    Cancel();
    LeaveStaging();
    handle->MarkEnded();
    CompleteInstallPart();
    ThreadEnded();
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

void TInstallRun::ThreadEnded() {
  std::lock_guard lock(liveMutex_);
  if (--live_ == 0) rootLock_.Reset();
}

bool TInstallRun::Running() const {
  std::lock_guard lock(liveMutex_);
  return live_ > 0;
}

void TInstallRun::Join() {
  for (auto& thread : threads_) {
    if (!thread.joinable()) continue;
    // Never the calling thread itself: a run let go by its own last thread.
    if (thread.get_id() == std::this_thread::get_id())
      thread.detach();
    else
      thread.join();
  }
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
