#include "installer/engine_session.h"

#include "core/error.h"
#include "installer/install_manager.h"
#include "installer/transaction/transaction_area.h"

namespace orva {

TEngineSession::TEngineSession()
    : installRoot_(DefaultInstallRoot()), client_(std::make_shared<api::THttpClient>()) {}

TEngineSession::~TEngineSession() {
  std::shared_ptr<TInstallRun> run;
  {
    std::lock_guard lock(mutex_);
    run.swap(run_);
  }
  if (!run) return;
  // Joined before it is let go: a worker may hold the run for a moment (the
  // install manager hands out references), and must not be the one whose
  // reference is the last.
  run->Cancel();
  run->Join();
}

void TEngineSession::Configure(const TDeploymentSettings& settings, const std::string& userAgent) {
  api::TClientSettings client;
  client.CAFile = settings.CAFile;
  client.ConnectTimeoutSeconds = settings.ConnectTimeoutSeconds;
  client.LowSpeedTimeSeconds = settings.LowSpeedTimeSeconds;
  client.Retries = static_cast<int>(settings.Retries);
  client.RetryDelayMaxSeconds = settings.RetryDelayMaxSeconds;
  client.UserAgent = userAgent;
  auto made = std::make_shared<api::THttpClient>(std::move(client));
  std::lock_guard lock(mutex_);
  client_ = std::move(made);
  settings_ = settings;
  installRoot_ = settings.InstallRoot;
  parallelDownloads_ =
      settings.ParallelDownloads < 1 ? 1 : static_cast<int>(settings.ParallelDownloads);
}

std::shared_ptr<api::THttpClient> TEngineSession::HttpClient() const {
  std::lock_guard lock(mutex_);
  return client_;
}

void TEngineSession::SetHttpClient(std::shared_ptr<api::THttpClient> client) {
  if (!client) client = std::make_shared<api::THttpClient>();
  std::lock_guard lock(mutex_);
  client_ = std::move(client);
}

void TEngineSession::SetMainThread(IMainThread* mainThread) {
  std::lock_guard lock(mutex_);
  mainThread_ = mainThread;
}

IMainThread* TEngineSession::MainThread() const {
  std::lock_guard lock(mutex_);
  return mainThread_;
}

void TEngineSession::SetOperatingSystem(os::IOperatingSystem* system) {
  std::lock_guard lock(mutex_);
  os_ = system;
}

os::IOperatingSystem& TEngineSession::Os() const {
  std::lock_guard lock(mutex_);
  return os_ != nullptr ? *os_ : os::SystemOs();
}

void TEngineSession::SetInstallRoot(const std::string& root) {
  std::lock_guard lock(mutex_);
  installRoot_ = root;
}

std::string TEngineSession::InstallRoot() const {
  std::lock_guard lock(mutex_);
  return installRoot_;
}

void TEngineSession::SetParallelDownloads(int limit) {
  std::lock_guard lock(mutex_);
  parallelDownloads_ = limit < 1 ? 1 : limit;
}

int TEngineSession::ParallelDownloads() const {
  std::lock_guard lock(mutex_);
  return parallelDownloads_;
}

TDeploymentSettings TEngineSession::Settings() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

TLoadedCatalogue TEngineSession::LoadCatalogue(const TCatalogueLocation& where,
                                               std::stop_token stop,
                                               const TCatalogueRetryEvent& onRetry) {
  TCatalogueLoadSettings load;
  {
    std::lock_guard lock(mutex_);
    load = CatalogueLoadSettings(settings_, client_);
    load.Root = installRoot_;
  }
  TLoadedCatalogue loaded = TCatalogueLoader(std::move(load)).Load(where, std::move(stop), onRetry);
  SetDownloadSource(loaded.Downloads);
  return loaded;
}

void TEngineSession::SetDownloadSource(std::shared_ptr<IDownloadSource> source) {
  std::lock_guard lock(mutex_);
  source_ = std::move(source);
}

std::shared_ptr<IDownloadSource> TEngineSession::DownloadSource() const {
  std::lock_guard lock(mutex_);
  return source_ ? source_ : std::make_shared<THttpDownloadSource>(client_);
}

std::shared_ptr<TInstallRun> TEngineSession::CurrentRun() const {
  std::lock_guard lock(mutex_);
  return run_;
}

void TEngineSession::ReleaseIdleRun() {
  std::shared_ptr<TInstallRun> idle;
  {
    std::lock_guard lock(mutex_);
    if (!run_ || !run_->Idle()) return;
    idle.swap(run_);
  }
  // Joined and freed outside the lock, here: its workers have left.
}

size_t TEngineSession::LockInstallRoot() {
  // A run that has ended keeps no lock; one still running is refused by Prepare.
  ReleaseIdleRun();
  std::lock_guard lock(mutex_);
  if (rootLock_) return 0;
  // Opened afresh for each run, so a root replaced between runs is the one used.
  auto root = std::make_shared<const os::TRootFolder>(installRoot_);
  os::posix::UniqueFd held = root->TryLock(kRootLockName);
  if (!held) throw TRootBusyError("Another installation is running in " + root->Path() + ".");
  rootLock_ = std::move(held);
  lockedRoot_ = std::move(root);
  // No run of this root is under way anywhere: every hidden temporary file
  // under it is left over from one that was killed.
  // The transaction area's temporaries belong to its recovery.
  return lockedRoot_->RemoveStaleTemporaries(transaction::kAreaName);
}

transaction::TRecovery TEngineSession::RecoverInstallRoot() {
  std::shared_ptr<const os::TRootFolder> root;
  {
    std::lock_guard lock(mutex_);
    root = lockedRoot_;
  }
  if (!root) throw Error("The install root is not locked, so it cannot be recovered.");
  return transaction::Recover(*root, Os());
}

void TEngineSession::Prepare(IProgressView& View, const TMeta& catalogue,
                             const std::vector<int32_t>& items, bool staged) {
  if (const auto run = CurrentRun()) {
    if (run->Running()) throw Error("An installation is still running.");
    // Its workers are leaving: joined here, so that the run is let go on
    // this thread below.
    run->Join();
  }
  LockInstallRoot();
  TInstallRun::TSetup setup;
  {
    std::lock_guard lock(mutex_);
    setup.Root = std::move(lockedRoot_);
    setup.RootLock = std::move(rootLock_);
    setup.Os = os_ != nullptr ? os_ : &os::SystemOs();
    setup.MainThread = mainThread_;
    setup.ParallelDownloads = parallelDownloads_;
  }
  setup.Catalogue = catalogue;
  setup.Source = DownloadSource();
  setup.Staged = staged;
  auto run = std::make_shared<TInstallRun>(std::move(setup));
  {
    // Current before its plan is built, so that a cancel reaches it.
    std::lock_guard lock(mutex_);
    run_ = run;
  }
  run->Plan(View, items);
}

}  // namespace orva
