/*
 * Implements the static install front by forwarding to the engine session that TAttachedSession
 * published in an atomic pointer. The front itself keeps only the module selection, guarded by
 * CriticalSect. Prepare moves that selection into the session. Setup calls go through Session()
 * and throw when no session is attached. Run queries go through CurrentRun, which yields null when
 * there is no session or no run, so they return empty, zero or false instead of throwing.
 */
#include "installer/install_manager.h"

#include <atomic>

#include "catalogue/meta_global.h"
#include "core/error.h"
#include "installer/deployment_settings.h"
#include "installer/download_source.h"
#include "installer/engine_session.h"
#include "installer/module_files.h"
#include "installer/transaction/transaction_area.h"

namespace orva {

// This is the single definition behind the header's extern declaration.
TColumnMap ColumnMap;

std::mutex TInstallManager::CriticalSect;
std::vector<int32_t> TInstallManager::DownloadItems;

namespace {

// The session TInstallManager fronts; set and cleared by TAttachedSession on
// the main thread.
std::atomic<TEngineSession*> gSession{nullptr};

}  // namespace

// Keeping the previous pointer makes attachments nest: each destructor puts back the session that
// was attached before it.
TAttachedSession::TAttachedSession(TEngineSession& session)
    : previous_(gSession.exchange(&session)) {}

TAttachedSession::~TAttachedSession() { gSession.store(previous_); }

TEngineSession& TInstallManager::Session() {
  TEngineSession* session = gSession.load();
  if (session == nullptr) throw Error("No engine session is attached to the install manager.");
  return *session;
}

void TInstallManager::SetMainThread(IMainThread* mainThread) {
  Session().SetMainThread(mainThread);
}

void TInstallManager::SetOperatingSystem(os::IOperatingSystem* system) {
  Session().SetOperatingSystem(system);
}

os::IOperatingSystem& TInstallManager::Os() { return Session().Os(); }

void TInstallManager::SetInstallRoot(const std::string& root) { Session().SetInstallRoot(root); }

std::string TInstallManager::InstallRoot() { return Session().InstallRoot(); }

std::shared_ptr<TInstallRun> TInstallManager::CurrentRun() {
  // Unlike Session(), a missing session is not an error here.
  TEngineSession* session = gSession.load();
  return session != nullptr ? session->CurrentRun() : nullptr;
}

size_t TInstallManager::LockInstallRoot() { return Session().LockInstallRoot(); }

transaction::TRecovery TInstallManager::RecoverInstallRoot() {
  return Session().RecoverInstallRoot();
}

void TInstallManager::Clear() {
  {
    // The lock covers only the selection; the session and run calls below run without it.
    std::lock_guard lock(CriticalSect);
    DownloadItems.clear();
  }
  // Clear still throws through Session() when no session is attached, unlike the run queries.
  Session().ReleaseIdleRun();
  if (const auto run = CurrentRun()) run->Clear();
}

void TInstallManager::AddDownloadItem(int32_t Module) {
  std::lock_guard lock(CriticalSect);
  DownloadItems.push_back(Module);
}

void TInstallManager::Prepare(IProgressView& View, bool staged) {
  std::vector<int32_t> items;
  {
    // The selection is used once, whatever becomes of the plan.
    std::lock_guard lock(CriticalSect);
    // The swap leaves the shared selection empty, and the session is called outside the lock.
    items.swap(DownloadItems);
  }
  Session().Prepare(View, Meta, items, staged);
}

void TInstallManager::Start(TDoneEvent Done) {
  const auto run = CurrentRun();
  // Start needs a run that Prepare created; without one, Done is never called.
  if (!run) throw Error("No installation has been planned.");
  run->Start(std::move(Done));
}

int32_t TInstallManager::PartCount() {
  const auto run = CurrentRun();
  return run ? run->PartCount() : 0;
}

void TInstallManager::CancelInstallation() {
  if (const auto run = CurrentRun()) run->Cancel();
}

bool TInstallManager::InstallAbort() {
  const auto run = CurrentRun();
  return run && run->Cancelled();
}

std::string TInstallManager::GetFileExtension(PModuleInfo Module) {
  return ModuleFileExtension(*Module);
}

void TInstallManager::AddContinuedInstallService(const std::string& Name, THandle Thread) {
  if (const auto run = CurrentRun()) run->AddContinuedInstallService(Name, std::move(Thread));
}

THandle TInstallManager::GetContinuedInstallService(const std::string& Name) {
  const auto run = CurrentRun();
  // Gives nullptr both when there is no run and when the name is not registered.
  return run ? run->GetContinuedInstallService(Name) : nullptr;
}

void TInstallManager::CompleteInstallService(const std::string& Name) {
  if (const auto run = CurrentRun()) run->CompleteInstallService(Name);
}

bool TInstallManager::NothingChanged() {
  const auto run = CurrentRun();
  return run && run->NothingChanged();
}

std::string TInstallManager::LastRecovery() {
  const auto run = CurrentRun();
  return run ? run->Recovered() : std::string();
}

std::vector<std::string> TInstallManager::LastErrors() {
  const auto run = CurrentRun();
  return run ? run->Errors() : std::vector<std::string>{};
}

bool TInstallManager::Running() {
  const auto run = CurrentRun();
  return run && run->Running();
}

void TInstallManager::CancelAndWait(const std::function<void()>& ServeMainThread) {
  CancelInstallation();
  // Cancelling first lets the run's threads stop at their checkpoints, so the wait below ends
  // soon.
  WaitUntilIdle(ServeMainThread);
}

void TInstallManager::WaitUntilIdle(const std::function<void()>& ServeMainThread) {
  const auto run = CurrentRun();
  // With no run, ServeMainThread is never called.
  if (!run) return;
  while (run->Running()) ServeMainThread();
  run->Join();
}

}  // namespace orva
