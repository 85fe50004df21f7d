#include "installer/install_manager.h"

#include <algorithm>
#include <condition_variable>

#include "api/rest_request.h"
#include "api/url_mask.h"
#include "catalogue/meta_global.h"
#include "core/ascii.h"
#include "core/error.h"
#include "installer/deployment_settings.h"
#include "installer/description.h"
#include "installer/downloader.h"
#include "installer/module_files.h"
#include "installer/module_state.h"
#include "installer/os/files.h"

namespace orva {

TColumnMap ColumnMap;
std::atomic<bool> InstallAbort{false};

std::mutex TInstallManager::CriticalSect;
std::vector<int32_t> TInstallManager::DownloadItems;
std::vector<TDownloader*> TInstallManager::Downloaders;
std::vector<std::unique_ptr<TDownloader>> TInstallManager::Suspended;
std::vector<THandle> TInstallManager::DonwloadersHandleList;
std::map<std::string, THandle> TInstallManager::ContinuedInstallServices;
std::atomic<int32_t> TInstallManager::CompleteDownloadCount{0};
TDoneEvent TInstallManager::DoneEvent;
std::vector<std::string> TInstallManager::LastErrorList;
std::set<std::string> TInstallManager::StoppedServices;

namespace {

// Set-up written on the main thread before any run; read by the threads.
IMainThread* gMainThread = nullptr;
os::IOperatingSystem* gOs = nullptr;
std::string gInstallRoot = DefaultInstallRoot();
std::shared_ptr<const os::TRootFolder> gRootFolder;  // main thread, from Prepare on

// The root's run lock while this process plans or runs there; guarded by
// gLiveMutex.
os::posix::UniqueFd gRootLock;

// Installer threads alive, for the waits of the front ends.
std::mutex gLiveMutex;
std::condition_variable gLiveChanged;
int gLiveThreads = 0;

std::string ServiceKey(const std::string& name) { return TrimText(ascii::ToLower(name)); }

}  // namespace

void TInstallManager::SetMainThread(IMainThread* mainThread) { gMainThread = mainThread; }

IMainThread& TInstallManager::MainThread() {
  if (gMainThread == nullptr) throw Error("No main-thread hand-off is set for the installer");
  return *gMainThread;
}

void TInstallManager::SetOperatingSystem(os::IOperatingSystem* system) { gOs = system; }

os::IOperatingSystem& TInstallManager::Os() { return gOs != nullptr ? *gOs : os::SystemOs(); }

void TInstallManager::SetInstallRoot(const std::string& root) { gInstallRoot = root; }

std::string TInstallManager::InstallRoot() { return gInstallRoot; }

std::shared_ptr<const os::TRootFolder> TInstallManager::RootFolder() {
  if (!gRootFolder) throw Error("No plan has opened the install root");
  return gRootFolder;
}

size_t TInstallManager::LockInstallRoot() {
  std::lock_guard lock(gLiveMutex);
  if (gRootLock) return 0;
  // Opened afresh for each run, so a root replaced between runs is the one used.
  auto root = std::make_shared<const os::TRootFolder>(InstallRoot());
  os::posix::UniqueFd held = root->TryLock(kRootLockName);
  if (!held) throw Error("Another installation is running in " + root->Path() + ".");
  gRootLock = std::move(held);
  gRootFolder = std::move(root);
  // No run of this root is under way anywhere: every hidden temporary file
  // under it is left over from one that was killed.
  return gRootFolder->RemoveStaleTemporaries();
}

void TInstallManager::ReleaseInstallRoot() {
  std::lock_guard lock(gLiveMutex);
  if (gLiveThreads == 0) gRootLock.Reset();
}

void TInstallManager::Clear() {
  std::vector<std::unique_ptr<TDownloader>> unstarted;
  {
    std::lock_guard lock(CriticalSect);
    LastErrorList.clear();
    DownloadItems.clear();
    Downloaders.clear();
    unstarted.swap(Suspended);
    DonwloadersHandleList.clear();
    ContinuedInstallServices.clear();
  }
}

void TInstallManager::AddDownloadItem(int32_t Module) {
  std::lock_guard lock(CriticalSect);
  DownloadItems.push_back(Module);
}

void TInstallManager::Prepare(IProgressView& View) {
  struct EmptySelection {
    ~EmptySelection() {
      std::lock_guard lock(CriticalSect);
      DownloadItems.clear();
    }
  } emptyAtEnd;
  if (Running()) throw Error("An installation is still running.");
  {
    // A new run is not born cancelled by an earlier one.
    std::lock_guard lock(CriticalSect);
    InstallAbort = false;
  }
  CompleteDownloadCount = 0;
  LockInstallRoot();

  TInstalledModules installed(Os(), InstallRoot());

  const TMeta& meta = Meta;
  const auto s = static_cast<int32_t>(meta.Services.size());
  const auto v = static_cast<int32_t>(meta.Viewers.size());
  std::vector<int32_t> items;
  {
    std::lock_guard lock(CriticalSect);
    items = DownloadItems;
  }
  View.SetRecordCount(s + v + static_cast<int32_t>(items.size()));
  for (int32_t i = 0; i < s; ++i) ResolveModule(View, installed, &meta.Services[i], i);
  for (int32_t i = 0; i < v; ++i) ResolveModule(View, installed, &meta.Viewers[i], s + i);
  int32_t n = s + v;
  // A catalogue without a database entry has nothing to download for it.
  if (!CheckLogDataBase() && !TrimText(meta.DataBase.url).empty()) {
    View.SetRecordCount(View.RecordCount() + 1);
    ResolveModule(View, installed, &meta.DataBase, n);
    ++n;
  }
  for (const int32_t index : items) {
    ResolveModule(View, installed, &meta.Modules.at(static_cast<size_t>(index)), n);
    ++n;
  }
}

void TInstallManager::Start(TDoneEvent Done) {
  std::vector<std::unique_ptr<TDownloader>> threads;
  std::shared_ptr<const std::vector<THandle>> handles;
  {
    std::lock_guard lock(CriticalSect);
    DoneEvent = Done;
    threads.swap(Suspended);
    handles = std::make_shared<const std::vector<THandle>>(DonwloadersHandleList);
  }
  if (threads.empty()) {
    struct Release {
      ~Release() { ReleaseInstallRoot(); }
    } releaseAtEnd;
    if (Done) Done();
    std::lock_guard lock(CriticalSect);
    DoneEvent = nullptr;
    return;
  }
  api::GlobalInit();  // before the first worker thread exists
  // Every service the run installs is known as being installed before any
  // thread looks for it, however fast a dependent module gets there.
  for (const auto& thread : threads) {
    const PModuleInfo module = thread->Module();
    if (thread->Handle()->IsService && !TrimText(module->winservicename).empty())
      AddContinuedInstallService(module->winservicename, thread->Handle());
  }
  MainServiceStop();
  CompleteDownloadCount = static_cast<int32_t>(threads.size());
  {
    // All counted before the first starts: the root is released only when
    // the last one has ended.
    std::lock_guard lock(gLiveMutex);
    gLiveThreads += static_cast<int>(threads.size());
  }
  for (auto& thread : threads) {
    const THandle handle = thread->Handle();
    try {
      TDownloader::Run(std::move(thread), handles);
    } catch (...) {
      // A thread that could not be created counts as ended at once, so the
      // run still completes.
      handle->MarkEnded();
      CompleteInstallPart();
      ThreadEnded();
    }
  }
}

int32_t TInstallManager::PartCount() {
  std::lock_guard lock(CriticalSect);
  return static_cast<int32_t>(Downloaders.size());
}

void TInstallManager::CancelInstallation() {
  std::lock_guard lock(CriticalSect);
  InstallAbort = true;
}

std::string TInstallManager::GetFileExtension(PModuleInfo Module) {
  return ModuleFileExtension(*Module);
}

bool TInstallManager::ServiceRunning(const std::string& Name) {
  std::vector<std::string> running;
  Os().ServiceGetList("", os::SERVICE_WIN32, os::SERVICE_ACTIVE, running);
  const std::string wanted = ascii::ToLower(TrimText(Name));
  return !wanted.empty() && std::find(running.begin(), running.end(), wanted) != running.end();
}

void TInstallManager::AddContinuedInstallService(const std::string& Name, THandle Thread) {
  std::lock_guard lock(CriticalSect);
  ContinuedInstallServices[ServiceKey(Name)] = std::move(Thread);
}

THandle TInstallManager::GetContinuedInstallService(const std::string& Name) {
  std::lock_guard lock(CriticalSect);
  const auto found = ContinuedInstallServices.find(ServiceKey(Name));
  return found == ContinuedInstallServices.end() ? nullptr : found->second;
}

void TInstallManager::CompleteInstallService(const std::string& Name) {
  std::lock_guard lock(CriticalSect);
  ContinuedInstallServices.erase(ServiceKey(Name));
}

std::vector<std::string> TInstallManager::LastErrors() {
  std::lock_guard lock(CriticalSect);
  return LastErrorList;
}

void TInstallManager::AddError(const std::string& entry) {
  std::lock_guard lock(CriticalSect);
  LastErrorList.push_back(entry);
}

bool TInstallManager::CheckLogDataBase() { return RootFolder()->FileExists("Log.fdb"); }

void TInstallManager::ResolveModule(IProgressView& View, TInstalledModules& Installed,
                                    PModuleInfo Module, int32_t RecordIndex) {
  switch (Installed.StateOf(*Module).Planned) {
    case TPlannedState::ServiceFound:
      InfoAddView(View, Module, RecordIndex, "(Already installed)");
      break;
    case TPlannedState::UpToDate:
      InfoAddView(View, Module, RecordIndex, "(Already to date)");
      break;
    case TPlannedState::Outdated:
    case TPlannedState::Missing:
      ModuleAddView(View, Module, RecordIndex);
      break;
  }
}

void TInstallManager::InfoAddView(IProgressView& View, PModuleInfo Module, int32_t RecordIndex,
                                  const std::string& SuffixDescription) {
  View.SetValue(RecordIndex, ColumnMap.ModuleType, ModuleTypeText(*Module));
  View.SetValue(RecordIndex, ColumnMap.Description,
                FormatDescription(Module->description, SuffixDescription));
  View.SetValue(RecordIndex, ColumnMap.Status, STATUS_DONE);
}

void TInstallManager::ModuleAddView(IProgressView& View, PModuleInfo Module, int32_t RecordIndex) {
  View.SetValue(RecordIndex, ColumnMap.ModuleType, ModuleTypeText(*Module));
  View.SetValue(RecordIndex, ColumnMap.Description, FormatDescription(Module->description, ""));
  View.SetValue(RecordIndex, ColumnMap.Status, STATUS_QUEUED);
  View.RowAddress(RecordIndex, api::MaskUrlCredentials(Module->url));
  auto thread = TDownloader::Create(View, Module, RecordIndex);
  std::lock_guard lock(CriticalSect);
  Downloaders.push_back(thread.get());
  DonwloadersHandleList.push_back(thread->Handle());
  Suspended.push_back(std::move(thread));
}

void TInstallManager::MainServiceStart() {
  for (const auto& service : Meta.Services) {
    const std::string name = TrimText(service.winservicename);
    if (name.empty()) continue;
    Os().ServiceStart("", name);
    // A service that ran before the run and does not run after it is the
    // run's failure, whatever its modules did.
    if (StoppedServices.count(ascii::ToLower(name)) != 0 && !ServiceRunning(name))
      AddError(FormatDescription("Service \"" + name + "\" is not running after the installation.",
                                 "( " + service.description + " )"));
  }
  StoppedServices.clear();
}

void TInstallManager::MainServiceStop() {
  StoppedServices.clear();
  for (const auto& service : Meta.Services) {
    const std::string name = TrimText(service.winservicename);
    if (name.empty()) continue;
    if (ServiceRunning(name)) StoppedServices.insert(ascii::ToLower(name));
    Os().ServiceStop("", name);
  }
}

void TInstallManager::CompleteInstallPart() {
  if (CompleteDownloadCount.fetch_sub(1) - 1 != 0) return;
  TDoneEvent done;
  {
    std::lock_guard lock(CriticalSect);
    done = DoneEvent;
  }
  if (!done) return;
  MainServiceStart();
  try {
    done();
  } catch (...) {
    // The front end's failure must not keep the run from completing.
  }
  Clear();
  std::lock_guard lock(CriticalSect);
  DoneEvent = nullptr;
}

void TInstallManager::ThreadEnded() {
  std::lock_guard lock(gLiveMutex);
  if (--gLiveThreads == 0) gRootLock.Reset();
  gLiveChanged.notify_all();
}

bool TInstallManager::Running() {
  std::lock_guard lock(gLiveMutex);
  return gLiveThreads > 0;
}

void TInstallManager::CancelAndWait(const std::function<void()>& ServeMainThread) {
  CancelInstallation();
  WaitUntilIdle(ServeMainThread);
}

void TInstallManager::WaitUntilIdle(const std::function<void()>& ServeMainThread) {
  while (Running()) ServeMainThread();
}

}  // namespace orva
