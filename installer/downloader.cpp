#include "installer/downloader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include "api/file_target.h"
#include "api/rest_request.h"
#include "api/url_mask.h"
#include "core/ascii.h"
#include "core/error.h"
#include "installer/archive/zip_extractor.h"
#include "installer/description.h"
#include "installer/download_source.h"
#include "installer/file_digest.h"
#include "installer/install_manager.h"
#include "installer/install_run.h"
#include "installer/module_files.h"
#include "installer/transaction/staged_commit.h"
#include "os/files.h"
#include "os/posix/file_calls.h"
#include "os/posix/unique_fd.h"
#include "os/posix/whole_file.h"

namespace orva {
namespace {

// Mode bits for a new installed file: what any new file gets, executable for
// programs. The umask decides, as it does for archive entries.
mode_t NewFileMode(bool program) { return (program ? 0777 : 0666) & ~os::posix::ProcessUmask(); }

// Makes the installed file of a program module executable for whoever may
// read it. Returns the mode it now has, or nothing when there is no such file.
std::optional<mode_t> MakeExecutable(const os::TRootFolder& root, const std::string& relative) {
  if (relative.empty()) return std::nullopt;
  const os::posix::UniqueFd fd = root.OpenRead(relative);
  struct stat st {};
  if (!fd || os::posix::sys::Fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // A file with other hard links (which may lie outside the root) keeps its mode.
  if (st.st_nlink > 1)
    throw Error(root.FullPath(relative) + " has other hard links; its mode is left as it is");
  const mode_t read = st.st_mode & (S_IRUSR | S_IRGRP | S_IROTH);
  const mode_t mode = (st.st_mode & 07777) | (read >> 2);
  if (os::posix::sys::Fchmod(fd.get(), mode) != 0)
    throw Error("Unable to make " + root.FullPath(relative) +
                " executable: " + os::posix::Reason(errno));
  return mode;
}

}  // namespace

TDownloader::TDownloader(TInstallRun& Run, PModuleInfo Module, int32_t RecordIndex)
    : FRun(Run),
      FRoot(Run.RootFolder()),
      FMetaInfo(Module),
      FRecordIndex(RecordIndex),
      FHandle(std::make_shared<TThreadHandle>(RecordIndex, ModuleTypeText(*Module) == "service")) {
  FState.Address = api::MaskUrlCredentials(Module->url);
  FState.CatalogueVersion = Module->version;
  // The plan shows this state (ModuleAddView).
  FShown = FState;
}

TDownloader::~TDownloader() = default;

std::unique_ptr<TDownloader> TDownloader::Create(TInstallRun& Run, PModuleInfo Module,
                                                 int32_t RecordIndex) {
  return std::unique_ptr<TDownloader>(new TDownloader(Run, Module, RecordIndex));
}

std::optional<TDownloader::TWaitFor> TDownloader::Resume(TTransferSlot slot) noexcept {
  switch (FStage) {
    case TStage::Begin:
      FSlot = std::move(slot);
      Begin();
      // A staged row waits for every other row's files before its own reach
      // the root; one that failed or was cancelled lets the others know.
      if (FRun.Staged()) {
        if (!MeetCommit(!FRun.Cancelled() && !FSelfAbort)) break;
        if (!FRun.CommitDecided()) {
          FStage = TStage::Commit;
          return TWaitFor{{FRun.CommitHandle()}, {}};
        }
      }
      [[fallthrough]];
    case TStage::Commit:
      if (FRun.Staged() && !FRun.Committed()) break;
      if (FRun.Cancelled() || FSelfAbort) break;
      try {
        Enter(TRowPhase::SettingUp, TRowStep::Setup);
      } catch (const std::exception& e) {
        ReportQuietly(e.what());
      }
      if (auto wait = DependencyWait()) {
        FStage = TStage::Dependencies;
        return wait;
      }
      [[fallthrough]];
    case TStage::Dependencies:
      if (auto wait = SetUp()) {
        FStage = TStage::ServiceInstall;
        return wait;
      }
      break;
    case TStage::ServiceInstall:
      InstallService();
      break;
  }
  End();
  return std::nullopt;
}

void TDownloader::Begin() noexcept {
  const std::string check = TrimText(FMetaInfo->checkWinService);
  try {
    FTarget = FRun.PlacementRoot();
    Prepare();
    if (!check.empty()) FRun.AddContinuedInstallService(FMetaInfo->checkWinService, FHandle);
    FState.StartedAt = std::chrono::system_clock::now();
    FState.Attempts = 1;
    Enter(TRowPhase::Downloading, TRowStep::Transfer);
    if (FRun.Cancelled()) return;
    FSavedRelative = SavedFileNameOf(FMetaInfo->url);
    if (TrimText(FSavedRelative).empty() || !IsPlainFileName(FSavedRelative)) {
      SetError("The address " + FMetaInfo->url + " names no file to install.");
      FSelfAbort = true;
    } else if (Download()) {
      FSelfAbort = !Extract();
    } else {
      FSelfAbort = true;
    }
  } catch (const std::exception& e) {
    // Whatever stopped this row's own work is an error of its row, and like
    // a failed download it ends the run: what was not installed must not be
    // reported as installed.
    FailMainPart(e.what());
    FSelfAbort = true;
  } catch (...) {
    FailMainPart("Unexpected failure");
    FSelfAbort = true;
  }
  FSlot.Release();
}

std::optional<TDownloader::TWaitFor> TDownloader::SetUp() noexcept {
  FReachedSetUp = true;
  try {
    if (!FIsService && !FMetaInfo->dependencyServices.empty()) CheckDependencyServices();
    if (FRun.Cancelled())
      FStoppedShort = true;
    else
      Setup();
  } catch (const std::exception& e) {
    ReportQuietly(e.what());
  } catch (...) {
    ReportQuietly("Unexpected failure");
  }
  if (!FIsService) return std::nullopt;
  if (FRun.Cancelled()) {
    FStoppedShort = true;
    return std::nullopt;
  }
  try {
    // A row that failed keeps the step it failed at.
    Enter(FServiceFound ? TRowPhase::StartingService : TRowPhase::InstallingService,
          TRowStep::Service);
    if (FServiceFound) {
      StartService();
      return std::nullopt;
    }
    const std::string relative = ModuleFileRelative(*FMetaInfo);
    if (relative.empty() || !FRoot->FileExists(relative))
      throw Error("Service could not be installed. File not found.");
    FRun.AddContinuedInstallService(FMetaInfo->winservicename, FHandle);
    FRegistered = true;
    return ServiceWait();
  } catch (const std::exception& e) {
    ReportQuietly(e.what());
  } catch (...) {
    ReportQuietly("Unexpected failure");
  }
  return std::nullopt;
}

void TDownloader::InstallService() noexcept {
  try {
    bool ran = false;
    try {
      ran = RunProgram(ModuleFileRelative(*FMetaInfo), FMetaInfo->serviceinstallcmd);
    } catch (...) {
      FRun.CompleteInstallService(FMetaInfo->winservicename);
      FRegistered = false;
      throw;
    }
    FRun.CompleteInstallService(FMetaInfo->winservicename);
    FRegistered = false;
    if (!ran) return;
    const std::string name = TrimText(FMetaInfo->winservicename);
    if (name.empty() || !FRun.Os().ServiceInstalled(name))
      throw Error("Service \"" + name + "\" does not exist after its installation command.");
    StartService();
  } catch (const std::exception& e) {
    ReportQuietly(e.what());
  } catch (...) {
    ReportQuietly("Unexpected failure");
  }
}

void TDownloader::StartService() {
  // Nothing is started for a run that was cancelled meanwhile.
  if (FRun.Cancelled()) {
    FStoppedShort = true;
    return;
  }
  Enter(TRowPhase::StartingService);
  DoServiceStart(FRun.StopToken());
}

void TDownloader::End() noexcept {
  if (FRegistered) FRun.CompleteInstallService(FMetaInfo->winservicename);
  const bool finished = FReachedSetUp && !FFailed && !FStoppedShort;
  // Only a module this run finished without a fault is recorded as finished;
  // a row that finished stays so, whatever the run does after it.
  if (finished && FPlaced) RecordCompleted();
  // A service this row stopped runs again whatever became of the module.
  if (FServiceStopped && !FServiceStarted) {
    try {
      // Not stoppable: a cancelled run leaves the service as it found it.
      DoServiceStart({});
    } catch (const std::exception& e) {
      ReportQuietly(e.what());
    }
  }
  FRun.CompleteInstallService(FMetaInfo->checkWinService);
  // A download that was not placed leaves nothing behind, and is gone before
  // the run counts as complete.
  FTemp.reset();
  // The row's last word, before the run may call its completion: "done" only
  // once every step of the row has ended well (a failure on the way here
  // included), so a row never shows done and then fails; a row that finished
  // stays done whatever the run does after.
  try {
    if (finished && !FFailed) {
      if (FKept) FState.InstalledVersion = *FKept;
      FState.EndedAt = std::chrono::system_clock::now();
      Enter(FKept ? TRowPhase::Kept : TRowPhase::Done);
    } else if (FRun.Cancelled() && !FSelfAbort) {
      FState.EndedAt = std::chrono::system_clock::now();
      Enter(TRowPhase::Cancelled);
    }
  } catch (...) {
    // The run has no hand-off to the front end: nothing left to tell it.
  }
}

bool TDownloader::MeetCommit(bool staged) noexcept {
  if (!staged) {
    FRun.LeaveStaging();
    return false;
  }
  transaction::TStagedRow row;
  row.Module = FMetaInfo->name;
  row.Version = FMetaInfo->version;
  row.Files = &FRecorded;
  // For archives `overwrite` means "keep what is there" (UnpackArchive).
  row.KeepExisting = FMetaInfo->overwrite && FPlaced && !FSavedUnderRoot;
  if (FServiceFound) row.Service = TrimText(FMetaInfo->winservicename);
  row.ServiceWasRunning = &FServiceStopped;
  FRun.ArriveStaged(std::move(row));
  return true;
}

void TDownloader::FailMainPart(const std::string& Message) noexcept {
  ReportQuietly(Message);
  FRun.Cancel();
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
  FServiceFound = FIsService && !service.empty() && FRun.Os().ServiceInstalled(service);
  // A staged run's commit stops it, after the download.
  if (FServiceFound && !FRun.Staged()) DoServiceStop();
}

void TDownloader::DoServiceStop() {
  if (!FServiceFound) return;
  const std::string name = TrimText(FMetaInfo->winservicename);
  // Only a service that ran is owed a start when this thread ends early.
  FServiceStopped = FRun.ServiceRunning(name);
  FRun.Os().ServiceStop("", name, FRun.StopToken());
}

void TDownloader::DoServiceStart(std::stop_token stop) {
  const std::string name = TrimText(FMetaInfo->winservicename);
  FRun.Os().ServiceStart("", name, stop);
  // A wait cut short by a cancel is no start: the thread's end tries again.
  if (stop.stop_requested()) return;
  FServiceStarted = true;
  if (!FRun.ServiceRunning(name))
    throw Error("Service \"" + name + "\" is not running after its start.");
}

bool TDownloader::RunProgram(const std::string& relative, const std::string& parameters) {
  // A cancelled run starts nothing new, whatever this row waited for before.
  if (FRun.Cancelled()) {
    FStoppedShort = true;
    return false;
  }
  const std::string file = FRoot->FullPath(relative);
  std::string error;
  os::TProgramOutput output;
  const int32_t code = FRun.Os().ShellExecute_Captured(
      "open", file, parameters, os::ExtractFilePath(file), 0, error, output, FRun.StopToken());
  if (!output.Text.empty()) {
    const int32_t row = FRecordIndex;
    FRun.Progress().Event(row, [row, file, text = std::move(output.Text)](IProgressView& view) {
      view.ProgramOutput(row, file, text);
    });
  }
  if (!error.empty()) throw Error(error);
  // A cancel does not kill what the program is doing halfway: the program
  // goes on, and the administrator learns that nothing waited for its end.
  if (code == os::STILL_ACTIVE && FRun.Cancelled())
    throw Error("The program " + file +
                " was still running when the installation was cancelled; it was left running.");
  // Only 0 counts as success: a set-up program that says it failed has not
  // installed anything the run could vouch for.
  if (code == -1)
    throw Error("The program " + file + " could not be started: " + WhyNotStarted(relative) + ".");
  if (code != 0)
    throw Error("The program " + file + " ended with exit code " + std::to_string(code) + ".");
  return true;
}

std::string TDownloader::WhyNotStarted(const std::string& relative) const {
  const auto st = FRoot->Stat(relative);
  if (!st) return "the file does not exist";
  if (!S_ISREG(st->st_mode)) return "it is not a file";
  if ((st->st_mode & 0111) == 0) return "it is not executable";
  return "the system refused to start it";
}

bool TDownloader::Download() {
  bool Aborted = false;
  auto progress = [this, &Aborted](int32_t percent) {
    if (FRun.Cancelled()) {
      Aborted = true;
      throw Error(api::kOperationAborted);
    }
    FState.Percent = percent;
    Push();
  };
  // A transfer that fails in passing is tried again, resuming where it broke
  // off, before its failure counts.
  auto retrying = [this](const api::TRetryNotice& notice) {
    NoteRetry(notice.Retry, notice.Retries, notice.Reason);
  };
  auto length = [this](int64_t bytes) {
    FState.Length = static_cast<uint64_t>(bytes);
    Push();
  };
  // The download goes beside its final place, on the same filesystem, so
  // placing it is a rename. It is created once and written, hashed as its
  // bytes arrive, and flushed through the one descriptor: no path is opened
  // again, so a link swapped in over the temporary name redirects nothing.
  FTemp.emplace(FTarget->Replace(FSavedRelative, NewFileMode(false)));
  FFileName = FTemp->TempPath();
  api::TFileTarget target(FTemp->fd(), FFileName);
  // One pass as the bytes arrive gives both the digest the record keeps of a
  // plain file and the one the catalogue publishes.
  const std::string expected = ascii::ToLower(TrimText(FMetaInfo->sha256));
  const bool archive = ascii::ToLower(os::ExtractFileExt(FSavedRelative)) == ".zip";
  const bool hashed = !expected.empty() || !archive;
  // A staged run counts each length the transfer announces once: a retry
  // that resumes or starts over adds only what goes past it.
  uint64_t counted = 0;
  if (auto* space = FRun.StagingSpace())
    target.OnExpect([this, space, &counted](uint64_t total) {
      if (total <= counted) return;
      space->Need(total - counted, "the download of " + FMetaInfo->url);
      counted = total;
    });
  TSha256Stream digest;
  if (hashed)
    target.Observe({[&digest](std::string_view bytes) { digest.Update(bytes); },
                    [&digest] { digest.Reset(); }});
  std::string error;
  // The run's stop also ends a download that receives nothing, without
  // waiting for the low-speed limit, and the wait before a retry at once.
  bool ok = FRun.Source().Download(FMetaInfo->url, target, error, progress, length,
                                   FRun.StopToken(), retrying);
  if (!ok && FRun.Cancelled()) Aborted = true;
  FSlot.Release();  // what follows needs no connection
  NoteTransferred();
  if (ok && !Aborted && hashed) {
    FDigest = digest.Finish();
    // Downloaded code is not placed, let alone run, unless it is the published file.
    if (!expected.empty() && FDigest != expected) {
      ok = false;
      error = "The download of " + FMetaInfo->url + " does not match its SHA-256 checksum.";
    }
  }
  if (!ok) {
    SetError(error);
    FRun.Cancel();
  } else if (archive) {
    Enter(TRowPhase::Unpacking, TRowStep::Unpacking);
  } else {
    Enter(TRowPhase::Placing, TRowStep::Placing);
  }
  return ok || Aborted;
}

bool TDownloader::Extract() {
  if (FRun.Cancelled()) return true;
  try {
    FSavedFileName = SavedFileNameOf(FMetaInfo->url);
    if (ascii::ToLower(os::ExtractFileExt(FSavedFileName)) != ".zip") {
      Enter(TRowPhase::Placing, TRowStep::Placing);
      PlaceFile();
    } else {
      Enter(TRowPhase::Unpacking, TRowStep::Unpacking);
      UnpackArchive();
    }
    if (FRun.Staged() && !FRun.Cancelled()) {
      FState.FilesStaged = true;
      Enter(TRowPhase::Staged);
    }
    return true;
  } catch (const archive::TExtractionCancelled&) {
    // Nothing was unpacked; the row shows the run's cancel, not an error.
    return true;
  } catch (const std::exception& e) {
    SetError(e.what());
    return false;
  }
}

void TDownloader::PlaceFile() {
  FSavedFileName = FRoot->FullPath(FSavedRelative);
  FSavedUnderRoot = true;
  // An existing file with overwrite off stays exactly as it is: content,
  // mode and times. Otherwise the replacement is one rename: the old file
  // stays whole until the new one is complete under its final name.
  // A folder of that name is no file: the rename fails and says so.
  // A link in its place is replaced like a file, never written through; one
  // that would be kept is an error.
  const auto existing = FRoot->Stat(FSavedRelative);
  if (existing && S_ISLNK(existing->st_mode) && !FMetaInfo->overwrite)
    throw Error(FSavedFileName +
                " is a symbolic link; links under the install root are not followed");
  // A FIFO, socket or device is no installed file: never kept in its place.
  if (existing && !S_ISREG(existing->st_mode) && !S_ISDIR(existing->st_mode) &&
      !FMetaInfo->overwrite)
    throw Error(FSavedFileName + " is " + os::posix::KindOfFile(existing->st_mode) +
                ", not a file; it is not kept as the installed module");
  // A module a run began and never finished is replaced, whatever `overwrite` says.
  const bool keep = !FMetaInfo->overwrite && !FRun.Record().Found().Incomplete(FMetaInfo->name);
  if (existing && !S_ISDIR(existing->st_mode) && keep) {
    FTemp.reset();
    // Told with the row's last word, so that "kept" is never followed by a failure.
    FKept = S_ISREG(existing->st_mode) ? FRun.Os().FileVersion(FSavedFileName) : std::string();
    return;
  }
  const mode_t mode = NewFileMode(IsProgramModule(*FMetaInfo));
  if (IsProgramModule(*FMetaInfo)) FTemp->SetMode(mode);
  // The folder flush joins the run's batch, done before the module is
  // recorded as completed and before the run ends.
  FTemp->Commit(&FRun.Record().Placements());
  FTemp.reset();
  FPlaced = true;
  const auto placed = FTarget->Stat(FSavedRelative);
  FRecorded = {{FSavedRelative, placed ? static_cast<uint64_t>(placed->st_size) : 0,
                placed ? placed->st_mode & 07777 : mode, FDigest}};
}

void TDownloader::UnpackArchive() {
  // For archives the flag means "keep what is there": the reverse of plain files.
  const auto mode =
      FMetaInfo->overwrite ? archive::TOverwriteMode::omNever : archive::TOverwriteMode::omAlways;
  const std::string versioned = ModuleFileRelative(*FMetaInfo);
  std::function<void(uint64_t)> reserve;
  if (auto* space = FRun.StagingSpace())
    reserve = [this, space](uint64_t bytes) {
      space->Need(bytes, "the files of " + FSavedFileName);
    };
  const auto written = archive::ExtractZip(
      FFileName, FSavedFileName, *FTarget, mode, [this] { return FRun.Cancelled(); }, versioned,
      reserve, &FRun.Cores());
  FPlaced = true;
  for (const auto& file : written)
    FRecorded.push_back({file.Path, file.Size, file.Mode, file.Sha256});
  if (!IsProgramModule(*FMetaInfo)) return;
  if (const auto made = MakeExecutable(*FTarget, versioned))
    for (auto& file : FRecorded)
      if (file.Path == versioned) file.Mode = *made;
}

void TDownloader::RecordCompleted() {
  record::TModuleRecord module;
  module.Module = FMetaInfo->name;
  module.Version = FMetaInfo->version;
  module.Files = FRecorded;
  const std::string service = TrimText(FMetaInfo->winservicename);
  if (FIsService && !service.empty()) module.Services.push_back(service);
  try {
    FRun.Record().Complete(std::move(module));
  } catch (const std::exception& e) {
    // Unrecorded, the module is installed again by the next run.
    ReportQuietly(e.what());
  }
}

bool TDownloader::Setup() {
  if (TrimText(FSavedFileName).empty()) return true;
  // A bare archive name is never looked up in the process's current folder:
  // only a placed file under the install root is run or removed.
  const bool exists = FSavedUnderRoot && FRoot->FileExists(FSavedRelative);
  if (!FMetaInfo->overwrite && exists) return true;
  Enter(TRowPhase::SettingUp, TRowStep::Setup);
  bool result = true;
  // Only a placed file is run: never a link, never a file that is not there.
  if (FMetaInfo->autorun && ascii::ToLower(FMetaInfo->moduleType) == "exe" && FSavedUnderRoot &&
      exists) {
    try {
      // Not started after a cancel: the file stays, as the run left it.
      if (!RunProgram(FSavedRelative, FMetaInfo->runparams)) return false;
    } catch (const std::exception& e) {
      SetError(e.what());
      result = false;
    }
  }
  try {
    if (FMetaInfo->autoremove && FSavedUnderRoot && FRoot->DeleteFile(FSavedRelative))
      std::erase_if(FRecorded, [this](const auto& file) { return file.Path == FSavedRelative; });
  } catch (const std::exception& e) {
    SetError(e.what());
    result = false;
  }
  return result;
}

std::optional<TDownloader::TWaitFor> TDownloader::ServiceWait() const {
  // A service installs after every other module of the run is in place.
  // Among services the earlier row goes first, so no two waits form a cycle.
  TWaitFor wait;
  for (const auto& other : FRun.StartedHandles()) {
    if (other == FHandle) continue;
    if (!other->IsService)
      wait.Ready.push_back(other);
    else if (other->Row < FRecordIndex)
      wait.Ended.push_back(other);
  }
  return wait;
}

std::optional<TDownloader::TWaitFor> TDownloader::DependencyWait() {
  if (FIsService || FMetaInfo->dependencyServices.empty()) return std::nullopt;
  // Waiting only on services (which never wait for this row's end) and on
  // earlier rows keeps every wait finite.
  TWaitFor wait;
  bool onService = false;
  for (const auto& name : FMetaInfo->dependencyServices) {
    const THandle provider = FRun.GetContinuedInstallService(name);
    if (!provider || provider == FHandle || !(provider->IsService || provider->Row < FRecordIndex))
      continue;
    wait.Ended.push_back(provider);
    onService = onService || provider->IsService;
  }
  // Only a row that waits for a service this run installs lets the services
  // go ahead of its own set-up; any other row is waited for to its end.
  if (onService) FHandle->MarkReady();
  if (wait.Ended.empty()) return std::nullopt;
  return wait;
}

void TDownloader::CheckDependencyServices() {
  for (const auto& name : FMetaInfo->dependencyServices) {
    // Nothing is started for a run that was cancelled meanwhile.
    if (FRun.Cancelled()) return;
    if (!FRun.Os().ServiceInstalled(name))
      throw Error("Dependency service is not found. \"" + name + "\"");
    FRun.Os().ServiceStart("", name, FRun.StopToken());
  }
}

void TDownloader::NoteTransferred() {
  struct stat st {};
  if (!FTemp || ::fstat(FTemp->fd(), &st) != 0) return;
  FState.Bytes = static_cast<uint64_t>(st.st_size);
  Push();
}

void TDownloader::SetError(const std::string& Message) {
  FFailed = true;
  // The row's first failure is the one it tells; later ones add their errors.
  if (FState.Phase != TRowPhase::Failed && MayFollow(FState.Phase, TRowPhase::Failed)) {
    FState.Message = Message;
    FState.EndedAt = std::chrono::system_clock::now();
    Enter(TRowPhase::Failed);
  }
  FRun.AddError(FormatDescription(Message, "( " + FMetaInfo->description + " )"));
}

void TDownloader::NoteRetry(int32_t Retry, int32_t Retries, const std::string& Reason) {
  const int32_t row = FRecordIndex;
  FRun.Progress().Event(row, [row, Retry, Retries, Reason](IProgressView& view) {
    view.NoteRetry(row, Retry, Retries, Reason);
  });
  FState.Retry = Retry;
  FState.Retries = Retries;
  FState.Attempts = 1 + Retry;
  Push();
}

void TDownloader::Enter(TRowPhase phase, std::optional<TRowStep> step) {
  if (FState.Phase != phase && !MayFollow(FState.Phase, phase)) return;
  FState.Phase = phase;
  if (step) FState.Step = *step;
  if (phase != TRowPhase::Downloading) FState.Percent.reset();
  Push();
}

void TDownloader::Push() {
  TRowState shown = FState;
  // A view that shows no percent learns that the transfer began, and no more
  // of it: a transfer then costs it nothing per tick.
  if (shown.Percent && FShown.Percent && shown.Phase == FShown.Phase &&
      !FRun.Progress().ShowsPercent())
    shown.Percent = FShown.Percent;
  // Progress repeats itself; an unchanged state is not handed over again.
  if (shown == FShown) return;
  FRun.Progress().State(FRecordIndex, shown);
  FShown = std::move(shown);
}

}  // namespace orva
