#include "installer/downloader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "api/rest_request.h"
#include "core/ascii.h"
#include "core/error.h"
#include "installer/archive/zip_extractor.h"
#include "installer/description.h"
#include "installer/file_digest.h"
#include "installer/install_manager.h"
#include "installer/module_files.h"
#include "installer/os/files.h"

namespace orva {
namespace {

[[noreturn]] void RefuseLink(const std::string& path) {
  throw Error(path + " is a symbolic link; links under the install root are not followed");
}

// Gives execute permission to whoever may read the file. The file is opened
// without following a link, and a file with other hard links (which may lie
// outside the root) keeps its mode.
void MakeExecutable(const std::string& path) {
  if (path.empty()) return;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP) RefuseLink(path);
    return;  // nothing there: not this step's to report
  }
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  int error = 0;
  if (regular && st.st_nlink == 1) {
    const mode_t read = st.st_mode & (S_IRUSR | S_IRGRP | S_IROTH);
    if (::fchmod(fd, (st.st_mode & 07777) | (read >> 2)) != 0) error = errno;
  }
  ::close(fd);
  if (regular && st.st_nlink > 1)
    throw Error(path + " has other hard links; its mode is left as it is");
  if (error != 0) throw Error("Unable to make " + path + " executable: " + std::strerror(error));
}

}  // namespace

TDownloader::TDownloader(IProgressView& Viewer, PModuleInfo Module, int32_t RecordIndex)
    : FMetaInfo(Module),
      FViewer(&Viewer),
      FRecordIndex(RecordIndex),
      FHandle(std::make_shared<TThreadHandle>(RecordIndex, ModuleTypeText(*Module) == "service")) {
  // ModuleAddView has just written "queued" into the row.
  FWritten[ColumnMap.Status] = STATUS_QUEUED;
}

TDownloader::~TDownloader() = default;

std::unique_ptr<TDownloader> TDownloader::Create(IProgressView& Viewer, PModuleInfo Module,
                                                 int32_t RecordIndex) {
  return std::unique_ptr<TDownloader>(new TDownloader(Viewer, Module, RecordIndex));
}

void TDownloader::Run(std::unique_ptr<TDownloader> self,
                      std::shared_ptr<const std::vector<THandle>> runHandles) {
  self->FRunHandles = std::move(runHandles);
  std::thread([thread = std::move(self)]() mutable {
    const THandle handle = thread->FHandle;
    thread->Execute();
    thread.reset();
    handle->MarkEnded();
    TInstallManager::ThreadEnded();
  }).detach();
}

void TDownloader::Execute() noexcept {
  bool SelfAbort = false;
  const std::string check = TrimText(FMetaInfo->checkWinService);
  try {
    Prepare();
    if (!check.empty())
      TInstallManager::AddContinuedInstallService(FMetaInfo->checkWinService, FHandle);
    Status(STATUS_WORKING);
    if (!InstallAbort) {
      if (Download())
        SelfAbort = !Extract();
      else
        SelfAbort = true;
    }
  } catch (...) {
    // Not reported: the clean-up below runs all the same.
  }

  if (!InstallAbort) {
    try {
      if (!FIsService && !FMetaInfo->dependencyServices.empty()) {
        FHandle->MarkReady();
        DoCheckDependencyServices();
      }
      Setup();
    } catch (const std::exception& e) {
      // Only the dependency check throws here; its module is not set up.
      ReportQuietly(e.what());
    } catch (...) {
    }
    try {
      FinalExtract();
    } catch (const std::exception& e) {
      ReportQuietly(e.what());
    } catch (...) {
    }
  }
  try {
    if (!check.empty()) TInstallManager::CompleteInstallService(FMetaInfo->checkWinService);
  } catch (...) {
  }
  TInstallManager::CompleteInstallPart();
  try {
    if (InstallAbort && !SelfAbort) Status(STATUS_CANCELLED);
  } catch (...) {
  }
  try {
    if (!FFileName.empty() && os::FileExists(FFileName)) os::DeleteFile(FFileName);
  } catch (...) {
  }
}

void TDownloader::ReportQuietly(const std::string& Message) noexcept {
  try {
    SetError(Message);
  } catch (...) {
    // The row cannot be reached; the thread still has to end properly.
  }
}

void TDownloader::Prepare() {
  FIsService = ModuleTypeText(*FMetaInfo) == "service";
  const std::string service = TrimText(FMetaInfo->winservicename);
  FServiceFound = FIsService && !service.empty() && TInstallManager::Os().ServiceInstalled(service);
  if (FServiceFound) DoServiceStop();
}

void TDownloader::DoServiceStop() {
  if (FServiceFound) TInstallManager::Os().ServiceStop("", TrimText(FMetaInfo->winservicename));
}

void TDownloader::DoServiceStart() {
  TInstallManager::Os().ServiceStart("", TrimText(FMetaInfo->winservicename));
}

bool TDownloader::Download() {
  bool Aborted = false;
  auto progress = [this, &Aborted](int32_t percent) {
    if (InstallAbort) {
      Aborted = true;
      throw Error(api::kOperationAborted);
    }
    Status(percent);
  };
  // A cancel also ends a download that receives nothing, without waiting for
  // the low-speed limit.
  auto cancelled = [&Aborted] {
    if (InstallAbort) Aborted = true;
    return Aborted;
  };
  FFileName = os::CreateTempFile();
  std::string error;
  bool ok = api::RestRequest()->Ref().AbortWhen(cancelled).GetFileStreamProgress(
      FMetaInfo->url, FFileName, {}, error, progress);
  if (ok && !Aborted && !TrimText(FMetaInfo->sha256).empty()) {
    // Downloaded code is not placed, let alone run, unless it is the published file.
    try {
      ok = Sha256Matches(FFileName, FMetaInfo->sha256);
    } catch (const std::exception&) {
      ok = false;
    }
    if (!ok) error = "The download of " + FMetaInfo->url + " does not match its SHA-256 checksum.";
  }
  if (!ok) {
    SetError(error);
    TInstallManager::CancelInstallation();
  } else {
    Status(STATUS_WORKING);
  }
  return ok || Aborted;
}

bool TDownloader::Extract() {
  if (InstallAbort) return true;
  try {
    const std::string saved = SavedFileNameOf(FMetaInfo->url);
    FSavedFileName = saved;
    if (TrimText(saved).empty() || saved == "." || saved == "..")
      throw Error("The address " + FMetaInfo->url + " names no file to install.");
    if (ascii::ToLower(os::ExtractFileExt(saved)) != ".zip")
      PlaceFile(saved);
    else
      UnpackArchive();
    Status(STATUS_DONE);
    return true;
  } catch (const std::exception& e) {
    SetError(e.what());
    return false;
  }
}

void TDownloader::PlaceFile(const std::string& savedName) {
  FSavedFileName = os::JoinPath(TInstallManager::InstallRoot(), savedName);
  FSavedUnderRoot = true;
  // The replacement is one rename: the old file stays whole until the new one
  // is complete under its final name. A link in its place is replaced like a
  // file, never written through; one that would be kept is an error.
  struct stat st {};
  const bool link = ::lstat(FSavedFileName.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  if (link && !FMetaInfo->overwrite) RefuseLink(FSavedFileName);
  if (!link && os::FileExists(FSavedFileName) && !FMetaInfo->overwrite) return;  // kept as it is
  os::MoveFileReplacing(FFileName, FSavedFileName);
  if (IsProgramModule(*FMetaInfo)) MakeExecutable(FSavedFileName);
}

void TDownloader::UnpackArchive() {
  // For archives the flag means "keep what is there": the reverse of plain files.
  const auto mode =
      FMetaInfo->overwrite ? archive::TOverwriteMode::omNever : archive::TOverwriteMode::omAlways;
  const std::string root = TInstallManager::InstallRoot();
  archive::ExtractZip(FFileName, FSavedFileName, root, mode);
  if (IsProgramModule(*FMetaInfo)) MakeExecutable(ModuleFileName(root, *FMetaInfo));
}

bool TDownloader::Setup() {
  try {
    if (TrimText(FSavedFileName).empty()) return true;
    // A bare archive name is never looked up in the process's current folder:
    // only a placed file under the install root is run or removed.
    const bool exists = FSavedUnderRoot && os::FileExists(FSavedFileName);
    if (!FMetaInfo->overwrite && exists) return true;
    Status(STATUS_WORKING);
    bool result = true;
    // Only a placed file is run: never a link, never a file that is not there.
    if (FMetaInfo->autorun && ascii::ToLower(FMetaInfo->moduleType) == "exe" && FSavedUnderRoot &&
        exists) {
      std::string error;
      try {
        TInstallManager::Os().ShellExecute_AndWait("open", FSavedFileName, FMetaInfo->runparams,
                                                   os::ExtractFilePath(FSavedFileName), 0, true,
                                                   error);
      } catch (...) {
        result = false;
      }
      if (!error.empty()) {
        SetError(error);
        result = false;
      }
    }
    if (FMetaInfo->autoremove && FSavedUnderRoot && os::FileExists(FSavedFileName))
      os::DeleteFile(FSavedFileName);
    Status(STATUS_DONE);
    return result;
  } catch (...) {
    return false;
  }
}

void TDownloader::FinalExtract() {
  if (!FIsService) return;
  Status(STATUS_WORKING);
  try {
    if (!FServiceFound) DoServiceInstall();
    DoServiceStart();
  } catch (...) {
    Status(STATUS_DONE);
    throw;
  }
  Status(STATUS_DONE);
}

void TDownloader::DoServiceInstall() {
  const std::string file = ModuleFileName(TInstallManager::InstallRoot(), *FMetaInfo);
  if (file.empty() || !os::FileExists(file))
    throw Error("Service could not be installed. File not found.");
  TInstallManager::AddContinuedInstallService(FMetaInfo->winservicename, FHandle);
  std::string error;
  try {
    DoCheckDependencyServices();
    TInstallManager::Os().ShellExecute_AndWait("open", file, FMetaInfo->serviceinstallcmd,
                                               os::ExtractFilePath(file), 0, true, error);
  } catch (...) {
    TInstallManager::CompleteInstallService(FMetaInfo->winservicename);
    throw;
  }
  TInstallManager::CompleteInstallService(FMetaInfo->winservicename);
  if (!error.empty()) SetError(error);
}

void TDownloader::DoCheckDependencyServices() {
  const auto& handles = *FRunHandles;
  if (FIsService) {
    // A service installs after every other module of the run is in place.
    // Among services the earlier row goes first, so no two waits form a cycle.
    for (const auto& other : handles) {
      if (other == FHandle) continue;
      if (!other->IsService)
        other->WaitReady();
      else if (other->Row < FRecordIndex)
        other->WaitEnded();
    }
    return;
  }
  for (const auto& name : FMetaInfo->dependencyServices) {
    // Waiting only on services (which never wait for this thread's end) and on
    // earlier rows keeps every wait finite.
    const THandle provider = TInstallManager::GetContinuedInstallService(name);
    if (provider && provider != FHandle && (provider->IsService || provider->Row < FRecordIndex))
      provider->WaitEnded();
    if (!TInstallManager::Os().ServiceInstalled(name))
      throw Error("Dependency service is not found. \"" + name + "\"");
    TInstallManager::Os().ServiceStart("", name);
  }
}

void TDownloader::SetError(const std::string& Message) {
  SetValue(ColumnMap.Error, 0);
  Status(STATUS_FAILED);
  TInstallManager::AddError(FormatDescription(Message, "( " + FMetaInfo->description + " )"));
}

void TDownloader::Status(int32_t code) { SetValue(ColumnMap.Status, code); }

void TDownloader::SetValue(int32_t Index, const TCellValue& Value) {
  // Progress repeats itself; an unchanged cell costs no trip to the main thread.
  const auto found = FWritten.find(Index);
  if (found != FWritten.end() && found->second == Value) return;
  IProgressView* view = FViewer;
  const int32_t row = FRecordIndex;
  TInstallManager::MainThread().RunAndWait(
      [view, row, Index, &Value] { view->SetValue(row, Index, Value); });
  FWritten[Index] = Value;
}

}  // namespace orva
