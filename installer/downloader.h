// The installer thread of one plan row: stops the module's service when it is
// a service already present, downloads the module into a temporary file with
// live progress, places it under the install root or unpacks it there, runs
// it when the catalogue asks, installs and starts a service module, and
// keeps its row's state (row_state.h), posting each change of it to the
// run's progress relay, never waiting for the front end to take it. It belongs
// to one run (TInstallRun), which starts it and to which it reports its end
// exactly once; every wait it makes ends when the run is cancelled. In a
// staged run it stops after placing its files in the staging area, waits for
// the run's commit, and only then sets up, installs and starts on the root.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "catalogue/module_info.h"
#include "installer/progress_view.h"
#include "installer/record/install_record.h"
#include "installer/row_state.h"
#include "installer/thread_handle.h"
#include "installer/transfer_slots.h"
#include "os/root_folder.h"

namespace orva {

class TInstallRun;

// The work of one row. It runs in steps on the run's workers and holds no
// thread while it waits: Resume runs it on until it ends or has to wait for
// other rows, and then says for which; the run resumes it once they are
// there, or at once when the run is cancelled.
class TDownloader {
 public:
  // Creates the row's work without running it; the run starts it.
  static std::unique_ptr<TDownloader> Create(TInstallRun& Run, PModuleInfo Module,
                                             int32_t RecordIndex);

  const THandle& Handle() const { return FHandle; }
  // The row's state as the plan shows it, before the run starts the row.
  const TRowState& State() const { return FState; }
  PModuleInfo Module() const { return FMetaInfo; }

  // What a row waits for before it can go on: these rows ended, those ready.
  struct TWaitFor {
    std::vector<THandle> Ended;
    std::vector<THandle> Ready;
  };

  // Runs the row on from where it stopped. The first call gets the row's
  // transfer slot (none once the run is cancelled). Returns what the row
  // waits for, or nothing once it has ended (its last status written).
  std::optional<TWaitFor> Resume(TTransferSlot slot = {}) noexcept;
  // The row that cannot be run at all: reports why, as a failed row.
  void ReportQuietly(const std::string& Message) noexcept;

  TDownloader(const TDownloader&) = delete;
  TDownloader& operator=(const TDownloader&) = delete;
  ~TDownloader();

 private:
  TDownloader(TInstallRun& Run, PModuleInfo Module, int32_t RecordIndex);

  // Commit: a staged row waits for the run's commit.
  enum class TStage { Begin, Commit, Dependencies, ServiceInstall };
  // Service stop, transfer, placement or unpacking.
  void Begin() noexcept;
  // What a module with dependency services waits for first.
  std::optional<TWaitFor> DependencyWait();
  // Dependency check and set-up; for a service to install, what its
  // installation waits for.
  std::optional<TWaitFor> SetUp() noexcept;
  std::optional<TWaitFor> ServiceWait() const;
  void InstallService() noexcept;
  void StartService();
  void End() noexcept;

  void Prepare();
  bool Download();
  bool Extract();
  bool Setup();
  void CheckDependencyServices();
  // Starts the service and checks that it runs. A stop requested on `stop`
  // ends the wait without a verdict.
  void DoServiceStart(std::stop_token stop);
  void DoServiceStop();
  void SetError(const std::string& Message);
  void FailMainPart(const std::string& Message) noexcept;
  // Runs a program under the root and waits for it; throws orva::Error when
  // it cannot be started or ends with an exit code other than 0. Starts
  // nothing and returns false when the run is cancelled.
  bool RunProgram(const std::string& relative, const std::string& parameters);
  std::string WhyNotStarted(const std::string& relative) const;
  void NoteRetry(int32_t Retry, int32_t Retries, const std::string& Reason);
  // Moves the row on to `phase` (at `step`, when given) and tells the view;
  // a phase that may not follow the row's (MayFollow) is not entered.
  void Enter(TRowPhase phase, std::optional<TRowStep> step = std::nullopt);
  // Hands the row's state to the view when it changed since it was last
  // handed over.
  void Push();
  void PlaceFile();
  void UnpackArchive();
  // Appends the module's "completed" entry to the run's record.
  void RecordCompleted();
  // In a staged run, once the row's own work ended: hands the run its staged
  // files (`staged`) or says it has none. False when the row goes no further.
  bool MeetCommit(bool staged) noexcept;
  // Notes how many bytes the ended transfer left in the temporary.
  void NoteTransferred();

  TInstallRun& FRun;
  std::shared_ptr<const os::TRootFolder> FRoot;    // the run's install root
  std::shared_ptr<const os::TRootFolder> FTarget;  // where the files go (Begin)
  PModuleInfo FMetaInfo;
  int32_t FRecordIndex;
  std::string FFileName;
  std::string FSavedFileName;
  bool FServiceFound = false;
  bool FIsService = false;
  bool FServiceStopped = false;  // this row stopped the running service
  bool FServiceStarted = false;  // and has started it again

  std::string FSavedRelative;                        // the download's name in the root
  std::optional<os::posix::TFileReplacement> FTemp;  // the download until it is placed
  bool FSavedUnderRoot = false;  // FSavedFileName is a path under the install root
  THandle FHandle;
  TTransferSlot FSlot;               // held while the download runs
  TRowState FState;                  // the row's state, its step included
  TRowState FShown;                  // as last handed to the view
  bool FFailed = false;              // the row reported an error
  bool FStoppedShort = false;        // a cancel kept a step from starting
  std::optional<std::string> FKept;  // the kept file's version, when one was kept
  TStage FStage = TStage::Begin;
  bool FSelfAbort = false;     // the row failed on its own (transfer, placement)
  bool FReachedSetUp = false;  // the row went on to its set-up
  bool FRegistered = false;    // registered as installing its service

  // For the record of installed modules.
  bool FPlaced = false;  // the module's files were written (not kept)
  std::string FDigest;   // SHA-256 of a plain download
  std::vector<record::TRecordedFile> FRecorded;
};

}  // namespace orva
