// The installer thread of one plan row: stops the module's service when it is
// a service already present, downloads the module into a temporary file with
// live progress, places it under the install root or unpacks it there, runs
// it when the catalogue asks, installs and starts a service module, and
// writes every status change of its row through the main thread. It belongs
// to one run (TInstallRun), which starts it and to which it reports its end
// exactly once; every wait it makes ends when the run is cancelled. In a
// staged run it stops after placing its files in the staging area, waits for
// the run's commit, and only then sets up, installs and starts on the root.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "catalogue/module_info.h"
#include "installer/progress_view.h"
#include "installer/record/install_record.h"
#include "installer/thread_handle.h"
#include "installer/transfer_slots.h"
#include "os/root_folder.h"

namespace orva {

class TInstallRun;

class TDownloader {
 public:
  // Creates the thread's work without running it; the run starts it.
  static std::unique_ptr<TDownloader> Create(TInstallRun& Run, IProgressView& Viewer,
                                             PModuleInfo Module, int32_t RecordIndex);

  const THandle& Handle() const { return FHandle; }
  PModuleInfo Module() const { return FMetaInfo; }

  TDownloader(const TDownloader&) = delete;
  TDownloader& operator=(const TDownloader&) = delete;
  ~TDownloader();

 private:
  friend class TInstallRun;
  TDownloader(TInstallRun& Run, IProgressView& Viewer, PModuleInfo Module, int32_t RecordIndex);

  // The thread body.
  void Execute() noexcept;
  void Prepare();
  bool Download();
  bool Extract();
  bool Setup();
  void FinalExtract();
  void DoServiceInstall();
  void DoCheckDependencyServices();
  // Starts the service and checks that it runs. A stop requested on `stop`
  // ends the wait without a verdict.
  void DoServiceStart(std::stop_token stop);
  void DoServiceStop();
  void SetError(const std::string& Message);
  void ReportQuietly(const std::string& Message) noexcept;
  void FailMainPart(const std::string& Message) noexcept;
  // Runs a program under the root and waits for it; throws orva::Error when
  // it cannot be started or ends with an exit code other than 0.
  void RunProgram(const std::string& relative, const std::string& parameters);
  std::string WhyNotStarted(const std::string& relative) const;
  void SetValue(int32_t Index, const TCellValue& Value);
  void NoteRetry(int32_t Retry, int32_t Retries, const std::string& Reason);
  void Status(int32_t code);
  void PlaceFile();
  // Tells the front end that the row's existing file was kept.
  void ReportKept(const std::string& installedVersion);
  void UnpackArchive();
  // Appends the module's "completed" entry to the run's record.
  void RecordCompleted();
  // In a staged run, once the row's own work ended: waits for the commit
  // when the row is staged. False when the row goes no further.
  bool MeetCommit(bool staged);
  // Tells the front end the row's files are staged.
  void ReportStaged();

  TInstallRun& FRun;
  std::shared_ptr<const os::TRootFolder> FRoot;    // the run's install root
  std::shared_ptr<const os::TRootFolder> FTarget;  // where the files go (Execute)
  PModuleInfo FMetaInfo;
  IProgressView* FViewer;
  int32_t FRecordIndex;
  std::string FFileName;
  std::string FSavedFileName;
  bool FServiceFound = false;
  bool FIsService = false;
  bool FServiceStopped = false;  // this thread stopped the running service
  bool FServiceStarted = false;  // and has started it again

  std::string FSavedRelative;                        // the download's name in the root
  std::optional<os::posix::TFileReplacement> FTemp;  // the download until it is placed
  bool FSavedUnderRoot = false;  // FSavedFileName is a path under the install root
  THandle FHandle;
  TTransferSlot FSlot;                     // held while the download runs
  std::map<int32_t, TCellValue> FWritten;  // last value handed over per column

  // For the record of installed modules.
  bool FFailed = false;  // an error was reported on the row
  bool FPlaced = false;  // the module's files were written (not kept)
  std::string FDigest;   // SHA-256 of a plain download
  std::vector<record::TRecordedFile> FRecorded;
};

}  // namespace orva
