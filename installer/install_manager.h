// The install plan and its run control, as one class-level front. The front
// keeps the selection of modules for the next plan; everything else (the
// front end's set-up, the install root's run lock between LockInstallRoot and
// Prepare, the latest run) belongs to the engine session attached to it
// (TAttachedSession, engine_session.h); a call that needs one when none is
// attached throws orva::Error. Prepare creates a run from the global `Meta`
// and the selection; the run's last thread starts the catalogue's services
// again, calls the front end's completion callback and clears the run's
// lists. The class has no instances.
//
// Threads: Clear, AddDownloadItem, Prepare, Start, CancelAndWait and
// WaitUntilIdle run on the main thread. The installer threads reach the table
// only through the main-thread hand-off (they post their rows' changes; the
// run's end waits for them to be shown), so a front end that waits for a run
// must keep serving hand-offs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "catalogue/module_info.h"
#include "core/error.h"
#include "installer/install_run.h"
#include "installer/progress_view.h"
#include "installer/row_state.h"
#include "installer/thread_handle.h"
#include "installer/transaction/recovery.h"
#include "os/os_layer.h"

namespace orva {

// Column positions of the progress table, set once by the front end before
// the first plan.
extern TColumnMap ColumnMap;

// The file under the install root whose advisory lock marks a run there.
inline constexpr const char* kRootLockName = ".orva-install.lock";

// LockInstallRoot's refusal: another process holds the root's run lock. Front
// ends may wait and try again, and tell it apart from a root that cannot be
// locked at all.
class TRootBusyError : public Error {
 public:
  using Error::Error;
};

class TEngineSession;

class TInstallManager {
 public:
  TInstallManager() = delete;

  // The attached session.
  static TEngineSession& Session();

  // Front-end set-up, main thread, before the first plan. The hand-off and
  // the OS layer must outlive every run; nullptr restores SystemOs().
  static void SetMainThread(IMainThread* mainThread);
  static void SetOperatingSystem(os::IOperatingSystem* system);
  static os::IOperatingSystem& Os();
  // The folder that holds every installed module, "ORVA.ini" and "Log.fdb".
  static void SetInstallRoot(const std::string& root);
  static std::string InstallRoot();

  // One run per install root: takes the root's run lock (kRootLockName under
  // the root, made when missing and never removed) for this process, then
  // removes the hidden temporary files a killed run left under the root, and
  // returns how many. Throws TRootBusyError "Another installation is running
  // in <root>." when another process holds it. Prepare takes it when the front
  // end has not, and hands it to the run, which gives it back when its last
  // thread has ended (or at once when there is nothing to do). Main thread.
  static size_t LockInstallRoot();
  // With the root locked by LockInstallRoot: recovers an interrupted staged
  // run there (transaction/recovery.h) and returns what it did. Throws
  // orva::Error when it cannot be recovered, or when the root is not locked.
  static transaction::TRecovery RecoverInstallRoot();

  // Empties the selection and the latest run's error list, thread lists and
  // register of services being installed; a run that no longer runs is let
  // go (its threads joined). Main thread.
  static void Clear();
  static void AddDownloadItem(int32_t Module);
  // Creates the run and builds its plan into View from the global `Meta`:
  // every service, every viewer, the database entry when the log database is
  // missing, then the chosen modules. Each run starts uncancelled. Throws
  // orva::Error when a run of this process is still going on. With `staged`,
  // the run puts its whole update in place in one commit (install_run.h).
  static void Prepare(IProgressView& View, bool staged = false);
  // Starts the latest run. Without threads, Done is called at once on this
  // thread.
  static void Start(TDoneEvent Done);
  static int32_t PartCount();
  // Any thread: cancels the latest run; its threads stop at their
  // checkpoints and leave every wait at once. With no run, nothing to do.
  static void CancelInstallation();
  // Whether the latest run was cancelled (its cancel flag).
  static bool InstallAbort();
  static std::string GetFileExtension(PModuleInfo Module);

  // Register of services being installed, of the latest run.
  static void AddContinuedInstallService(const std::string& Name, THandle Thread);
  static THandle GetContinuedInstallService(const std::string& Name);
  static void CompleteInstallService(const std::string& Name);

  // Whether the latest run was staged and ended without changing anything
  // under the root.
  static bool NothingChanged();

  // What the latest run's plan found to repair of an interrupted staged run,
  // and did (one sentence); empty when there was nothing.
  static std::string LastRecovery();

  // The latest run's error entries (RTF), in the order reported.
  static std::vector<std::string> LastErrors();

  // True while any installer thread of this process is alive.
  static bool Running();
  // Cancels the run and returns when every thread has ended and been joined
  // (services started again by the completion, temporary files removed).
  // ServeMainThread is called repeatedly meanwhile: it must run the hand-offs
  // queued for the main thread, and may wait for the next one as long as it
  // likes: the run's end posts one (TInstallRun::Running), and a stop wakes
  // every wait of the run. Call it on the main thread.
  static void CancelAndWait(const std::function<void()>& ServeMainThread);
  // As CancelAndWait, without cancelling.
  static void WaitUntilIdle(const std::function<void()>& ServeMainThread);

 private:
  static std::shared_ptr<TInstallRun> CurrentRun();

  // Guards the selection, the held root lock and the latest run.
  static std::mutex CriticalSect;
  static std::vector<int32_t> DownloadItems;
};

}  // namespace orva
