#include "installer/install_manager.h"

#include "catalogue/meta_global.h"
#include "core/error.h"
#include "installer/deployment_settings.h"
#include "installer/download_source.h"
#include "installer/module_files.h"
#include "installer/transaction/transaction_area.h"

namespace orva {

TColumnMap ColumnMap;

std::mutex TInstallManager::CriticalSect;
std::vector<int32_t> TInstallManager::DownloadItems;

namespace {

// Set-up written on the main thread before any run; handed to each run.
IMainThread* gMainThread = nullptr;
os::IOperatingSystem* gOs = nullptr;
std::string gInstallRoot = DefaultInstallRoot();

// Under CriticalSect: the root and its run lock from LockInstallRoot until a
// run takes them, and the latest run.
std::shared_ptr<const os::TRootFolder> gLockedRoot;
os::posix::UniqueFd gRootLock;
std::shared_ptr<TInstallRun> gRun;

}  // namespace

void TInstallManager::SetMainThread(IMainThread* mainThread) { gMainThread = mainThread; }

void TInstallManager::SetOperatingSystem(os::IOperatingSystem* system) { gOs = system; }

os::IOperatingSystem& TInstallManager::Os() { return gOs != nullptr ? *gOs : os::SystemOs(); }

void TInstallManager::SetInstallRoot(const std::string& root) { gInstallRoot = root; }

std::string TInstallManager::InstallRoot() { return gInstallRoot; }

std::shared_ptr<TInstallRun> TInstallManager::CurrentRun() {
  std::lock_guard lock(CriticalSect);
  return gRun;
}

void TInstallManager::ReleaseIdleRun() {
  std::shared_ptr<TInstallRun> idle;
  {
    std::lock_guard lock(CriticalSect);
    if (!gRun || gRun->Running()) return;
    idle.swap(gRun);
  }
  // Joined and freed outside the lock: its threads have ended.
}

size_t TInstallManager::LockInstallRoot() {
  // A run that has ended keeps no lock; one still running is refused by Prepare.
  ReleaseIdleRun();
  std::lock_guard lock(CriticalSect);
  if (gRootLock) return 0;
  // Opened afresh for each run, so a root replaced between runs is the one used.
  auto root = std::make_shared<const os::TRootFolder>(InstallRoot());
  os::posix::UniqueFd held = root->TryLock(kRootLockName);
  if (!held) throw TRootBusyError("Another installation is running in " + root->Path() + ".");
  gRootLock = std::move(held);
  gLockedRoot = std::move(root);
  // No run of this root is under way anywhere: every hidden temporary file
  // under it is left over from one that was killed.
  // The transaction area's temporaries belong to its recovery.
  return gLockedRoot->RemoveStaleTemporaries(transaction::kAreaName);
}

transaction::TRecovery TInstallManager::RecoverInstallRoot() {
  std::shared_ptr<const os::TRootFolder> root;
  {
    std::lock_guard lock(CriticalSect);
    root = gLockedRoot;
  }
  if (!root) throw Error("The install root is not locked, so it cannot be recovered.");
  return transaction::Recover(*root, Os());
}

void TInstallManager::Clear() {
  {
    std::lock_guard lock(CriticalSect);
    DownloadItems.clear();
  }
  ReleaseIdleRun();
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
    items.swap(DownloadItems);
  }
  if (Running()) throw Error("An installation is still running.");
  LockInstallRoot();
  TInstallRun::TSetup setup;
  {
    std::lock_guard lock(CriticalSect);
    setup.Root = std::move(gLockedRoot);
    setup.RootLock = std::move(gRootLock);
  }
  setup.Os = &Os();
  setup.MainThread = gMainThread;
  setup.Catalogue = Meta;
  setup.Source = DownloadSource();
  setup.Staged = staged;
  auto run = std::make_shared<TInstallRun>(std::move(setup));
  {
    // Current before its plan is built, so that a cancel reaches it.
    std::lock_guard lock(CriticalSect);
    gRun = run;
  }
  run->Plan(View, items);
}

void TInstallManager::Start(TDoneEvent Done) {
  const auto run = CurrentRun();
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
  return run ? run->GetContinuedInstallService(Name) : nullptr;
}

void TInstallManager::CompleteInstallService(const std::string& Name) {
  if (const auto run = CurrentRun()) run->CompleteInstallService(Name);
}

bool TInstallManager::NothingChanged() {
  const auto run = CurrentRun();
  return run && run->NothingChanged();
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
  WaitUntilIdle(ServeMainThread);
}

void TInstallManager::WaitUntilIdle(const std::function<void()>& ServeMainThread) {
  const auto run = CurrentRun();
  if (!run) return;
  while (run->Running()) ServeMainThread();
  run->Join();
}

}  // namespace orva
