// The installer thread of one plan row: stops the module's service when it is
// a service already present, downloads the module into a temporary file with
// live progress, places it under the install root or unpacks it there, runs
// it when the catalogue asks, installs and starts a service module, and
// writes every status change of its row through the main thread. It reports
// its end to TInstallManager exactly once and disposes of itself.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/module_info.h"
#include "installer/os/root_folder.h"
#include "installer/progress_view.h"
#include "installer/thread_handle.h"
#include "installer/transfer_slots.h"

namespace orva {

class TDownloader {
 public:
  // Creates the thread without running it.
  static std::unique_ptr<TDownloader> Create(IProgressView& Viewer, PModuleInfo Module,
                                             int32_t RecordIndex);
  // Starts the thread, which owns and frees the object when its body ends.
  // `runHandles` are the completion states of every thread of the run, in row
  // order. Throws std::system_error when no thread can be created (the object
  // is then freed).
  static void Run(std::unique_ptr<TDownloader> self,
                  std::shared_ptr<const std::vector<THandle>> runHandles);

  const THandle& Handle() const { return FHandle; }
  PModuleInfo Module() const { return FMetaInfo; }

  TDownloader(const TDownloader&) = delete;
  TDownloader& operator=(const TDownloader&) = delete;
  ~TDownloader();

 private:
  TDownloader(IProgressView& Viewer, PModuleInfo Module, int32_t RecordIndex);

  void Execute() noexcept;
  void Prepare();
  bool Download();
  bool Extract();
  bool Setup();
  void FinalExtract();
  void DoServiceInstall();
  void DoCheckDependencyServices();
  void DoServiceStart();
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

  std::shared_ptr<const os::TRootFolder> FRoot;  // the run's install root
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
  TTransferSlot FSlot;  // held while the download runs
  std::shared_ptr<const std::vector<THandle>> FRunHandles;
  std::map<int32_t, TCellValue> FWritten;  // last value handed over per column
};

}  // namespace orva
