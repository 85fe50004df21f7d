// The install plan and its run control. TInstallManager turns the chosen
// modules and the loaded catalogue `Meta` into rows of the progress table,
// creates one suspended installer thread (TDownloader) per row that needs
// work, starts them together, and completes the run exactly once: the thread
// whose end brings the count of unfinished threads to zero starts the
// catalogue's services again, calls the front end's completion callback and
// clears the run state. All state is class-level; the class has no instances.
//
// Threads: Clear, AddDownloadItem, Prepare, Start run on the main thread. The
// installer threads reach the table only through IMainThread::RunAndWait, so a
// front end that waits for a run (CancelAndWait) must keep serving hand-offs.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "catalogue/module_info.h"
#include "installer/os/os_layer.h"
#include "installer/os/root_folder.h"
#include "installer/progress_view.h"
#include "installer/thread_handle.h"

namespace orva {

class TDownloader;
class TInstalledModules;

// Column positions of the progress table, set once by the front end before
// the first plan.
extern TColumnMap ColumnMap;
// The run's cancel flag: written under TInstallManager's lock, read anywhere.
extern std::atomic<bool> InstallAbort;

// The file under the install root whose advisory lock marks a run there.
inline constexpr const char* kRootLockName = ".orva-install.lock";

// Status codes of a row.
inline constexpr int32_t STATUS_DONE = 200;
inline constexpr int32_t STATUS_WORKING = 202;
inline constexpr int32_t STATUS_QUEUED = 203;
inline constexpr int32_t STATUS_CANCELLED = 404;
inline constexpr int32_t STATUS_FAILED = 501;

using TDoneEvent = std::function<void()>;

class TInstallManager {
 public:
  TInstallManager() = delete;

  // Front-end set-up, main thread, before the first plan. The hand-off and
  // the OS layer must outlive every run; nullptr restores SystemOs().
  static void SetMainThread(IMainThread* mainThread);
  static void SetOperatingSystem(os::IOperatingSystem* system);
  static os::IOperatingSystem& Os();
  // The folder that holds every installed module, "ORVA.ini" and "Log.fdb".
  static void SetInstallRoot(const std::string& root);
  static std::string InstallRoot();
  // The install root of the plan being built or run, opened by Prepare.
  static std::shared_ptr<const os::TRootFolder> RootFolder();

  // One run per install root: takes the root's run lock (kRootLockName under
  // the root, made when missing and never removed) for this process, then
  // removes the hidden temporary files a killed run left under the root, and
  // returns how many. Throws orva::Error "Another installation is running in
  // <root>." when another process holds it. Prepare takes it when the front
  // end has not; it is given back when the run's last thread has ended (or
  // at once when there is nothing to do), or by ReleaseInstallRoot while no
  // thread runs. Main thread.
  static size_t LockInstallRoot();
  static void ReleaseInstallRoot();

  // Empties the error list, the selection, the thread lists and the register
  // of services being installed. Threads created but never started are freed.
  static void Clear();
  static void AddDownloadItem(int32_t Module);
  // Builds the plan into View from the global `Meta`: every service, every
  // viewer, the database entry when the log database is missing, then the
  // chosen modules. A new plan starts with the cancel flag cleared. Throws
  // orva::Error when a run of this process is still going on.
  static void Prepare(IProgressView& View);
  // Starts the run. Without threads, Done is called at once on this thread.
  static void Start(TDoneEvent Done);
  static int32_t PartCount();
  // Any thread: sets the cancel flag; the threads stop at their checkpoints.
  static void CancelInstallation();
  static std::string GetFileExtension(PModuleInfo Module);
  // Whether the service (name trimmed, any case) exists and is running.
  static bool ServiceRunning(const std::string& Name);

  // Register of services being installed; names keyed lower-cased, trimmed.
  static void AddContinuedInstallService(const std::string& Name, THandle Thread);
  static THandle GetContinuedInstallService(const std::string& Name);
  static void CompleteInstallService(const std::string& Name);

  // The run's error entries (RTF), in the order reported.
  static std::vector<std::string> LastErrors();

  // True while any installer thread of this process is alive.
  static bool Running();
  // Cancels the run and returns when every thread has ended (services started
  // again by the completion, temporary files removed). ServeMainThread is
  // called repeatedly meanwhile: it must run the hand-offs queued for the main
  // thread and return after a short while even when none arrived. Call it on
  // the main thread.
  static void CancelAndWait(const std::function<void()>& ServeMainThread);
  // As CancelAndWait, without cancelling.
  static void WaitUntilIdle(const std::function<void()>& ServeMainThread);

 private:
  friend class TDownloader;

  static IMainThread& MainThread();
  static void AddError(const std::string& entry);
  static bool CheckLogDataBase();
  static void ResolveModule(IProgressView& View, TInstalledModules& Installed, PModuleInfo Module,
                            int32_t RecordIndex);
  static void InfoAddView(IProgressView& View, PModuleInfo Module, int32_t RecordIndex,
                          const std::string& SuffixDescription);
  static void ModuleAddView(IProgressView& View, PModuleInfo Module, int32_t RecordIndex);
  static void MainServiceStart();
  static void MainServiceStop();
  static void CompleteInstallPart();
  static void ThreadEnded();

  static std::mutex CriticalSect;
  static std::vector<int32_t> DownloadItems;
  static std::vector<TDownloader*> Downloaders;                // never dereferenced after Start
  static std::vector<std::unique_ptr<TDownloader>> Suspended;  // created, not started
  static std::vector<THandle> DonwloadersHandleList;
  static std::map<std::string, THandle> ContinuedInstallServices;
  static std::atomic<int32_t> CompleteDownloadCount;
  static TDoneEvent DoneEvent;
  static std::vector<std::string> LastErrorList;
  // Services running before MainServiceStop (lower-cased): owed a running
  // state at the end.
  static std::set<std::string> StoppedServices;
};

}  // namespace orva
