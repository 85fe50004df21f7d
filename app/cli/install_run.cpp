#include "app/cli/install_run.h"

#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_map>

#include "api/rest_request.h"
#include "app/cli/console_progress.h"
#include "app/cli/database_step.h"
#include "app/cli/deployment_options.h"
#include "app/cli/exit_codes.h"
#include "app/cli/install_plan.h"
#include "app/cli/journal_stream.h"
#include "app/cli/module_names_cache.h"
#include "app/cli/module_selection.h"
#include "app/cli/root_lock_wait.h"
#include "app/cli/run_checks.h"
#include "app/cli/run_log.h"
#include "app/cli/run_metrics.h"
#include "app/cli/run_report.h"
#include "app/cli/stop_signals.h"
#include "catalogue/meta_global.h"
#include "catalogue/meta_manager.h"
#include "core/error.h"
#include "installer/catalogue_source.h"
#include "installer/catalogue_state.h"
#include "installer/download_source.h"
#include "installer/engine_session.h"
#include "installer/install_manager.h"
#include "installer/plan_builder.h"
#include "installer/queued_main_thread.h"
#include "installer/row_wording.h"
#include "installer/text/printable.h"
#include "installer/text/rtf_reader.h"
#include "integrity/minisign.h"
#include "os/files.h"

namespace orva::cli {
namespace {

using namespace std::chrono_literals;

// Messages go to standard error and, with their time, to the log. On the
// terminal they carry no control characters: an error quotes catalogue texts
// (a description), which could otherwise move the cursor or rewrite what was
// printed before.
class TReporter {
 public:
  TReporter(FILE* err, TRunLog* log) : err_(err), journal_(IsJournalStream(err)), log_(log) {}
  void Error(const std::string& message) {
    Print(message);
    Log("error: " + message);
  }
  void Print(const std::string& message, TPriority priority = TPriority::Error) {
    PrintMessage(err_, journal_, priority, text::WithoutControlCharacters(message));
  }
  void Log(const std::string& line) {
    if (log_ != nullptr) log_->Write(line);
  }
  std::string LogFailure() const { return log_ != nullptr ? log_->Failure() : std::string(); }

 private:
  FILE* err_;
  bool journal_;
  TRunLog* log_;
};

TProgressMode ModeFor(const TRunOptions& options, FILE* out) {
  if (options.Quiet) return TProgressMode::Quiet;
  return isatty(fileno(out)) ? TProgressMode::Table : TProgressMode::Lines;
}

std::string HostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

const char* OutcomeMessage(const std::string& outcome) {
  if (outcome == "up-to-date") return "All modules are up to date..";
  if (outcome == "success") return "The software was succesfully installed.";
  if (outcome == "cancelled") return "Installation cancelled.";
  return "Installation not successful.";
}

// The rows whose existing file was kept at its version, as "Reports
// (3.1.5.0, catalogue 3.1.6.0), ..."; empty when none was.
std::string KeptSummary(const std::vector<TConsoleRow>& rows) {
  std::string summary;
  for (const TConsoleRow& row : rows)
    if (row.State.Phase == TRowPhase::Kept)
      summary += (summary.empty() ? "" : ", ") + row.Description + " " + KeptVersions(row.State);
  return summary;
}

// The outcome line: the outcome's message, followed by the modules that a
// run left at their installed version, so "installed" is never read as
// "every module now carries the catalogue's version". A staged run that
// changed nothing says so after the failure's or the cancel's message.
std::string OutcomeLine(const TRunOutcome& outcome, int status) {
  if (outcome.Outcome == "unchanged")
    return std::string(OutcomeMessage(status == kExitCancelled ? "cancelled" : "failed")) +
           " Nothing was changed.";
  std::string line = OutcomeMessage(outcome.Outcome);
  if (const std::string kept = KeptSummary(outcome.Rows); !kept.empty())
    line += " Kept at the installed version: " + kept + ".";
  return line;
}

// Ends a run that went as far as the catalogue: prints the outcome, writes the
// report and the log's last line, and gives the exit status.
class TFinisher {
 public:
  TFinisher(const TRunOptions& options, FILE* out, TReporter& reporter, const TRunContext& context)
      : options_(options), out_(out), reporter_(reporter), context_(context) {}

  int Finish(TRunOutcome outcome, int status) {
    outcome.Context = context_;
    outcome.Context.EndedAt = std::chrono::system_clock::now();
    if (const std::string kept = KeptSummary(outcome.Rows); !kept.empty())
      reporter_.Log("kept at the installed version: " + kept);
    reporter_.Log("outcome: " + outcome.Outcome);
    // A log that lost lines is no record of the run: say so, and do not call
    // the run a success.
    if (const std::string failure = reporter_.LogFailure(); !failure.empty()) {
      reporter_.Print(failure);
      if (status == kExitSuccess) status = kExitFailed;
    }
    // Quiet: a run that went well says nothing, so a cron job mails nothing.
    const bool succeeded = status == kExitSuccess;
    if (!(options_.Quiet && succeeded) && !std::ferror(out_)) {
      std::fprintf(out_, "%s\n", OutcomeLine(outcome, status).c_str());
      std::fflush(out_);
    }
    if (!options_.Report.empty()) {
      try {
        WriteReport(options_.Report, outcome);
      } catch (const std::exception& e) {
        // A run whose report is missing has not ended as the caller asked.
        reporter_.Error(e.what());
        if (status == kExitSuccess) status = kExitFailed;
      }
    }
    if (!options_.Metrics.empty()) {
      try {
        WriteMetrics(options_.Metrics, outcome, status);
      } catch (const std::exception& e) {
        reporter_.Error(e.what());
        if (status == kExitSuccess) status = kExitFailed;
      }
    }
    return status;
  }
  // A failure before the plan was built: no rows, one error.
  int Fail(const std::string& message, int status, const std::vector<std::string>& details = {}) {
    reporter_.Error(message);
    std::vector<std::string> errors{message};
    for (const std::string& detail : details) {
      reporter_.Error(detail);
      errors.push_back(detail);
    }
    TRunOutcome outcome;
    outcome.Outcome = "failed";
    outcome.Errors = std::move(errors);
    return Finish(std::move(outcome), status);
  }
  int Cancelled() {
    TRunOutcome outcome;
    outcome.Outcome = "cancelled";
    return Finish(std::move(outcome), kExitCancelled);
  }

 private:
  const TRunOptions& options_;
  FILE* out_;
  TReporter& reporter_;
  const TRunContext& context_;
};

// The plan of `selection` as the root stands now.
TInstallPlan CurrentPlan(const std::vector<int>& selection) {
  const auto folder = OpenRootIfPresent(TInstallManager::InstallRoot());
  return BuildPlan(Meta, std::vector<int32_t>(selection.begin(), selection.end()),
                   TInstallManager::Os(), folder.get());
}

// What the plan says of each row the run is about to make, in the run's order.
std::vector<TRowPlan> PlanOf(const std::vector<int>& selection) {
  const TInstallPlan preview = CurrentPlan(selection);
  std::vector<TRowPlan> plan;
  plan.reserve(preview.Rows.size());
  for (const TPlanRow& row : preview.Rows)
    plan.push_back({text::WithoutControlCharacters(row.Module->name),
                    ActionWord(row.Action),
                    text::WithoutControlCharacters(row.Module->version),
                    text::WithoutControlCharacters(row.State.InstalledVersion),
                    {}});
  return plan;
}

// Reads back the version each row's module has under the root now.
void NoteVersionsAfter(const std::vector<int>& selection, std::vector<TRowPlan>& plan) {
  const TInstallPlan after = CurrentPlan(selection);
  // By name, the last row of a name counting; a search per row would make
  // this quadratic in the rows.
  std::unordered_map<std::string, std::string> versions;
  versions.reserve(after.Rows.size());
  for (const TPlanRow& now : after.Rows)
    versions.insert_or_assign(text::WithoutControlCharacters(now.Module->name),
                              text::WithoutControlCharacters(now.State.InstalledVersion));
  for (TRowPlan& row : plan)
    if (const auto found = versions.find(row.Name); found != versions.end())
      row.InstalledAfter = found->second;
}

// Clears the engine's hand-off when the run's main thread object goes.
class TMainThreadInstalled {
 public:
  explicit TMainThreadInstalled(IMainThread& mainThread) {
    TInstallManager::SetMainThread(&mainThread);
  }
  ~TMainThreadInstalled() { TInstallManager::SetMainThread(nullptr); }
  TMainThreadInstalled(const TMainThreadInstalled&) = delete;
  TMainThreadInstalled& operator=(const TMainThreadInstalled&) = delete;
};

// The plan and the run, from Clear to the last thread's end.
// `afterSuccess` runs when every module ended well; its failure fails the run.
int InstallSelection(const std::vector<int>& selection, const TRunOptions& options, bool staged,
                     FILE* out, TRunLog* log, TReporter& reporter, TStopSignals& stop,
                     TFinisher& finisher, const std::function<void()>& afterSuccess) {
  TQueuedMainThread mainThread;
  TConsoleProgress view(ModeFor(options, out), out, log);
  const TMainThreadInstalled installed(mainThread);

  bool done = false;
  int32_t partCount = 0;
  std::vector<TRowPlan> plan;
  std::vector<std::string> errors;  // the run's entries, as plain text
  size_t logged = 0;                // errors already in the log
  auto logNewErrors = [&](const std::vector<std::string>& entries) {
    for (; logged < entries.size(); ++logged)
      reporter.Log("error: " + text::RtfToPlainText(entries[logged]));
  };
  auto nextDraw = std::chrono::steady_clock::now();
  auto serve = [&] {
    mainThread.Serve(50ms);
    if (const auto now = std::chrono::steady_clock::now(); now >= nextDraw) {
      view.Refresh();
      nextDraw = now + 100ms;
    }
    if (!done) logNewErrors(TInstallManager::LastErrors());
  };

  std::optional<std::stop_callback<std::function<void()>>> cancelOnSignal;
  try {
    TInstallManager::Clear();
    for (int index : selection) TInstallManager::AddDownloadItem(index);
    plan = PlanOf(selection);
    TInstallManager::Prepare(view, staged);
    reporter.Log("plan: " + std::to_string(view.RecordCount()) + " rows" +
                 (staged ? ", staged" : ""));
    // From here a stop signal reaches the run at once, the service stops
    // before its threads start included.
    cancelOnSignal.emplace(stop.Token(), [] { TInstallManager::CancelInstallation(); });
    // The completion runs on the thread that ends last, while the engine
    // still holds the run's count and errors.
    TInstallManager::Start([&] {
      mainThread.RunAndWait([&] {
        partCount = TInstallManager::PartCount();
        const std::vector<std::string> entries = TInstallManager::LastErrors();
        logNewErrors(entries);
        for (const std::string& entry : entries)
          errors.push_back(RedactUrl(text::RtfToPlainText(entry)));
        done = true;
      });
    });
  } catch (const std::exception& e) {
    // Whatever was started still has to end before the process does.
    TInstallManager::CancelAndWait(serve);
    view.Refresh();
    return finisher.Fail(e.what(), kExitFailed);
  }

  bool cancelled = false;
  while (!done) {
    serve();
    if (!cancelled && stop.Requested()) {
      cancelled = true;
      reporter.Log("cancel requested");
      TInstallManager::CancelInstallation();
    }
  }
  // The threads write their last status (cancelled) and remove their
  // temporary files after the completion: wait so the table and disk are final.
  TInstallManager::WaitUntilIdle(serve);
  view.Refresh();

  if (!cancelled && errors.empty()) {
    try {
      afterSuccess();
    } catch (const std::exception& e) {
      reporter.Log(std::string("error: ") + e.what());
      errors.push_back(e.what());
    }
  }

  TRunOutcome outcome;
  outcome.Rows = view.Rows();
  outcome.Errors = errors;
  if (plan.size() == outcome.Rows.size()) {
    NoteVersionsAfter(selection, plan);
    outcome.Plan = std::move(plan);
  } else {
    reporter.Log("the plan's preview has " + std::to_string(plan.size()) + " rows, the run " +
                 std::to_string(outcome.Rows.size()) + ": rows reported without their plan");
  }
  const bool unchanged = (cancelled || !errors.empty()) && TInstallManager::NothingChanged();
  outcome.Outcome = unchanged         ? "unchanged"
                    : cancelled       ? "cancelled"
                    : !errors.empty() ? "failed"
                    : partCount == 0  ? "up-to-date"
                                      : "success";
  for (const std::string& error : errors) reporter.Print(error);  // logged as they came
  const int status = cancelled ? kExitCancelled : errors.empty() ? kExitSuccess : kExitFailed;
  return finisher.Finish(std::move(outcome), status);
}

}  // namespace

int RunInstall(const TRunOptions& options, FILE* out, FILE* err) {
  // First of all: from here on a stop signal is a request to cancel.
  TStopSignals stop;
  const auto started = std::chrono::system_clock::now();

  // Every check that can refuse the options runs before anything is created;
  // the log, opened last, is the first file the run writes.
  TDeploymentSettings settings;
  std::string mirror;
  TDatabaseNames databaseNames;
  std::unique_ptr<TRunLog> log;
  std::vector<std::string> warnings;
  try {
    api::GlobalInit();
    settings = LoadDeployment(options.Deployment, warnings);
    mirror = ResolveMirror(options.Mirror, settings);
    CheckRunOptions(options);
    if (!options.NoDbCheck) databaseNames = ResolveDatabaseNames(options.Server, options.Database);
    for (const std::string& warning : warnings)
      PrintMessage(err, IsJournalStream(err), TPriority::Warning, warning);
    if (!options.Log.empty()) log = std::make_unique<TRunLog>(options.Log);
  } catch (const std::exception& e) {
    PrintMessage(err, IsJournalStream(err), TPriority::Error, e.what());
    return kExitUsage;
  }
  TReporter reporter(err, log.get());
  TRunContext context;
  context.StartedAt = started;
  context.Mirror = RedactUrl(mirror);
  context.InstallRoot = TInstallManager::InstallRoot();
  context.HostName = HostName();
  context.ProgramVersion = ORVA_VERSION;
  TFinisher finisher(options, out, reporter, context);
  const std::string root = TInstallManager::InstallRoot();
  for (const std::string& warning : warnings) reporter.Log(warning);
  reporter.Log("run: main module \"" + options.Main + "\", install root " + root);

  // One run per root, decided before anything is fetched or written: a second
  // run waits for the first as long as it was told to, then gives up here
  // having touched nothing.
  const long lockWait = options.LockWait.value_or(settings.LockWaitSeconds);
  try {
    if (!os::DirectoryExists(root)) os::ForceDirectories(root);
    const std::optional<size_t> removed =
        LockRootWaiting(std::chrono::seconds(lockWait), stop.Token(), [&] {
          const std::string note = "another installation is running in " + root +
                                   "; waiting up to " + std::to_string(lockWait) +
                                   " s for it to end";
          if (!options.Quiet) reporter.Print(note, TPriority::Info);
          reporter.Log(note);
        });
    if (!removed) return finisher.Cancelled();
    if (*removed > 0)
      reporter.Log("removed " + std::to_string(*removed) +
                   " temporary files left under the root by an interrupted run");
    // An interrupted staged run is repaired before anything reads the root.
    const transaction::TRecovery recovery = TInstallManager::RecoverInstallRoot();
    if (!recovery.Summary.empty()) {
      if (!options.Quiet) reporter.Print(recovery.Summary, TPriority::Info);
      reporter.Log("recovered: " + recovery.Summary);
      context.Recovered = recovery.Summary;
    }
  } catch (const TRootBusyError& e) {
    std::string message = e.what();
    if (lockWait > 0) message += " It was still running after " + std::to_string(lockWait) + " s.";
    return finisher.Fail(message, kExitRootBusy);
  } catch (const std::exception& e) {
    return finisher.Fail(e.what(), kExitFailed);
  }

  reporter.Log("catalogue: " + RedactUrl(mirror));
  integrity::TAcceptedCatalogue catalogue;
  try {
    if (!settings.Security.Key) {
      if (!options.Quiet) reporter.Print(kUnverifiedCatalogueNote, TPriority::Warning);
      reporter.Log(kUnverifiedCatalogueNote);
    }
    catalogue = TInstallManager::Session().LoadCatalogue(
        TCatalogueLocation::OfMirror(mirror), stop.Token(),
        [&reporter](const TCatalogueRetry& retry) {
          const std::string line =
              RedactUrl(retry.Address) + ": " + RedactUrl(retry.Reason) + "; " + AttemptText(retry);
          reporter.Print(line);
          reporter.Log(line);
        });
  } catch (const std::exception& e) {
    if (stop.Requested()) return finisher.Cancelled();
    return finisher.Fail(RedactUrl(e.what()), kExitCatalogue);
  }
  if (catalogue.SignedAt && settings.Security.Key) {
    context.CatalogueSignedAt = catalogue.SignedAt;
    context.CatalogueKeyId = integrity::KeyIdText(settings.Security.Key->KeyId);
  }
  if (catalogue.SignedAt)
    reporter.Log("catalogue signature verified, signed at " +
                 integrity::UtcTimeText(*catalogue.SignedAt));
  Meta = std::move(catalogue.Meta);
  KeepModuleNames(ModuleNamesFile(settings, options.Deployment), Meta, err);
  if (stop.Requested()) return finisher.Cancelled();

  std::vector<int> selection;
  try {
    selection = ResolveSelection(Meta, root, options.Main, options.Modules);
  } catch (const UsageError& e) {
    reporter.Error(e.what());
    return kExitUsage;
  } catch (const std::exception& e) {
    // The root cannot be read for its main module (a dangling link).
    return finisher.Fail(e.what(), kExitFailed);
  }

  if (!options.NoDbCheck) {
    TDatabaseCheckResult check;
    try {
      check = CheckDatabase(databaseNames, settings, stop.Token());
    } catch (const SettingsFileError& e) {
      // The install root cannot take the settings file: not a database failure.
      return finisher.Fail(e.what(), kExitFailed);
    } catch (const std::exception& e) {
      return finisher.Fail(e.what(), kExitDatabase);
    }
    const std::string names =
        "server " + databaseNames.Server + ", database " + databaseNames.Database;
    if (!check.Connected && stop.Requested()) return finisher.Cancelled();
    if (!check.Connected) {
      reporter.Log("database check failed: " + names);
      return finisher.Fail("Database connection could not be established.", kExitDatabase,
                           check.Logins);
    }
    reporter.Log("database check passed: " + names);
  }
  if (stop.Requested()) return finisher.Cancelled();

  // Only a run that ended well moves the mirror's accepted signing time on.
  const bool staged = options.Transaction || settings.StagedTransactions;
  return InstallSelection(selection, options, staged, out, log.get(), reporter, stop, finisher,
                          [&] { RememberAcceptedCatalogue(catalogue, root); });
}

}  // namespace orva::cli
