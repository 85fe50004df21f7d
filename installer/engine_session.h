// One engine session: what a front end sets up once and every catalogue load,
// plan and run of it then uses. It owns the install root's path and, between
// LockInstallRoot and the next Prepare, the opened root with its run lock; the
// OS layer and the main-thread hand-off the runs are given; the HTTP client
// (api/http_client.h) every catalogue fetch, layout pull and download of the
// session goes through; the network limits of the deployment (transfers at
// once, the largest catalogue); the source the current catalogue's files come
// from; and the latest run.
//
// The class-level TInstallManager (install_manager.h) is a thin front over the
// session attached to it (TAttachedSession), so that code written against
// that front and code handed a session see one state. A session is built from
// the deployment settings (Configure); nothing of it lives in process globals,
// so two sessions, in two tests, never share anything.
//
// Threads: set-up (Configure, SetMainThread, SetOperatingSystem,
// SetInstallRoot, SetDownloadSource) on the main thread before a run;
// LockInstallRoot and Prepare on the main thread; the accessors from any.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/http_client.h"
#include "installer/catalogue_source.h"
#include "installer/deployment_settings.h"
#include "installer/download_source.h"
#include "installer/install_run.h"
#include "installer/progress_view.h"
#include "installer/transaction/recovery.h"
#include "os/os_layer.h"
#include "os/posix/unique_fd.h"
#include "os/root_folder.h"

namespace orva {

class TEngineSession {
 public:
  // Defaults: the platform's install root, SystemOs(), no main-thread
  // hand-off, an HTTP client with the default settings, the default network
  // limits, catalogue files over HTTP.
  TEngineSession();
  // Joins the latest run after cancelling it, when it still runs.
  ~TEngineSession();
  TEngineSession(const TEngineSession&) = delete;
  TEngineSession& operator=(const TEngineSession&) = delete;

  // Takes the deployment's install root and network limits, and makes a new
  // HTTP client of its CA file, time limits and retries, sending `userAgent`.
  void Configure(const TDeploymentSettings& settings, const std::string& userAgent);

  // The client for the session's requests; runs and loads already under way
  // keep the one they started with.
  std::shared_ptr<api::THttpClient> HttpClient() const;
  // Replaces the client (nullptr: one with the default settings).
  void SetHttpClient(std::shared_ptr<api::THttpClient> client);

  // The count of this session's database logins still inside the driver,
  // abandoned ones included; shared with their threads (see
  // database::TAbandonableAttempt). Any thread.
  std::shared_ptr<std::atomic<int>> UnfinishedLogins() const { return unfinishedLogins_; }

  void SetMainThread(IMainThread* mainThread);
  IMainThread* MainThread() const;
  // nullptr goes back to SystemOs(). Must outlive every run of the session.
  void SetOperatingSystem(os::IOperatingSystem* system);
  os::IOperatingSystem& Os() const;
  void SetInstallRoot(const std::string& root);
  std::string InstallRoot() const;
  // Transfers at once for runs created from now on (at least 1).
  void SetParallelDownloads(int limit);
  int ParallelDownloads() const;
  // The settings Configure was given (the defaults before).
  TDeploymentSettings Settings() const;

  // Loads a catalogue with the configured trust, retries and size limit,
  // consulting the rollback state under the install root (TCatalogueLoader,
  // catalogue_source.h), and makes its file source the session's. Any thread
  // while no run is under way.
  TLoadedCatalogue LoadCatalogue(const TCatalogueLocation& where, std::stop_token stop = {},
                                 const TCatalogueRetryEvent& onRetry = {});

  // Where the current catalogue's files come from; HTTP through the
  // session's client until another is set, and again after nullptr.
  void SetDownloadSource(std::shared_ptr<IDownloadSource> source);
  std::shared_ptr<IDownloadSource> DownloadSource() const;

  // See TInstallManager::LockInstallRoot.
  size_t LockInstallRoot();
  // Finishes or rolls back what a killed staged run left under the locked
  // root (transaction/recovery.h) and says what it did. Throws orva::Error
  // when the root is not locked.
  transaction::TRecovery RecoverInstallRoot();
  // Creates the latest run from `catalogue` and plans `items` into View,
  // staged or in place. Throws orva::Error while a run of this session still
  // runs.
  void Prepare(IProgressView& View, const TMeta& catalogue, const std::vector<int32_t>& items,
               bool staged = false);
  std::shared_ptr<TInstallRun> CurrentRun() const;
  // Lets go of the latest run when it no longer runs.
  void ReleaseIdleRun();

 private:
  mutable std::mutex mutex_;
  IMainThread* mainThread_ = nullptr;
  os::IOperatingSystem* os_ = nullptr;
  std::string installRoot_;
  int parallelDownloads_ = kDefaultParallelDownloads;
  TDeploymentSettings settings_;
  std::shared_ptr<api::THttpClient> client_;
  std::shared_ptr<IDownloadSource> source_;
  std::shared_ptr<const os::TRootFolder> lockedRoot_;
  os::posix::UniqueFd rootLock_;
  std::shared_ptr<TInstallRun> run_;
  std::shared_ptr<std::atomic<int>> unfinishedLogins_ = std::make_shared<std::atomic<int>>(0);
};

// Attaches a session to TInstallManager for its lifetime and gives back the
// one attached before. Main thread.
class TAttachedSession {
 public:
  explicit TAttachedSession(TEngineSession& session);
  ~TAttachedSession();
  TAttachedSession(const TAttachedSession&) = delete;
  TAttachedSession& operator=(const TAttachedSession&) = delete;

 private:
  TEngineSession* previous_;
};

}  // namespace orva
