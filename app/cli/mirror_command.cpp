/*
 * Implements `mirror pull`. AddMirrorCommand binds the options to a shared TPullOptions and
 * registers Pull as the action. Pull checks the deployment, mirror and options, then builds a
 * layout::TPullRequest with events that print progress, retries and per-file results. It maps
 * PullLayout's outcome to an exit status. With --main, RunNeeds narrows the pull to what one run
 * would need.
 */
#include "app/cli/mirror_command.h"

#include <unistd.h>

#include <cstdio>
#include <memory>

#include "api/rest_request.h"
#include "app/cli/deployment_options.h"
#include "app/cli/exit_codes.h"
#include "app/cli/module_selection.h"
#include "app/cli/stop_signals.h"
#include "core/error.h"
#include "installer/engine_session.h"
#include "installer/install_manager.h"
#include "installer/layout/layout_pull.h"

namespace orva::cli {

namespace {

// CLI11 fills this during parsing through the references given to add_option and add_flag; only
// Pull reads it afterwards.
struct TPullOptions {
  std::string Deployment;
  std::string Mirror;
  std::string To;
  std::string Main;
  std::vector<std::string> Modules;
  std::string Rebase;
  bool Quiet = false;
};

// What a run of the selection could need: the catalogue's services, viewers
// and log database, then the selection itself.
std::vector<PModuleInfo> RunNeeds(const TMeta& meta, const TPullOptions& options) {
  // The returned pointers point into meta, so they are valid only while that catalogue lives.
  std::vector<PModuleInfo> needs{&meta.DataBase};
  for (const auto& m : meta.Services) needs.push_back(&m);
  for (const auto& m : meta.Viewers) needs.push_back(&m);
  // No install root is looked at: the layout may serve any machine.
  for (int index : ResolveSelection(meta, options.To, options.Main, options.Modules))
    needs.push_back(&meta.Modules[static_cast<size_t>(index)]);
  return needs;
}

// Switches to MiB from 1 MiB up: 1572864 bytes gives "1.5 MiB", while 1000 gives "1000 bytes".
std::string Size(int64_t bytes) {
  char text[32];
  if (bytes >= 1 << 20)
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1 << 20));
  else
    std::snprintf(text, sizeof text, "%lld bytes", static_cast<long long>(bytes));
  return text;
}

int Pull(const TPullOptions& options, FILE* out, FILE* err) {
  TStopSignals stop;
  std::string mirror;
  try {
    api::GlobalInit();
    std::vector<std::string> warnings;
    const TDeploymentSettings settings = LoadDeployment(options.Deployment, warnings);
    mirror = ResolveMirror(options.Mirror, settings);
    for (const std::string& warning : warnings)
      std::fprintf(err, "orva-install: %s\n", warning.c_str());
    // An address without "://" is taken for an offline layout folder, which has nothing to pull
    // from.
    if (mirror.find("://") == std::string::npos)
      throw UsageError("mirror pull needs a mirror's address, not an offline layout");
    if (!options.Rebase.empty() && options.Rebase.rfind("http://", 0) != 0 &&
        options.Rebase.rfind("https://", 0) != 0)
      throw UsageError("--rebase must be an http:// or https:// base URL");
    if (!options.Modules.empty() && options.Main.empty()) throw UsageError("--module needs --main");
  } catch (const std::exception& e) {
    std::fprintf(err, "orva-install: %s\n", e.what());
    return kExitUsage;
  }

  // Progress lines go only to a terminal and only without --quiet; pipes and logs get just the
  // result lines.
  const bool terminal = isatty(fileno(out)) != 0 && !options.Quiet;
  layout::TPullRequest request{
      mirror,
      options.To,
      nullptr,
      options.Rebase,
      static_cast<std::uint64_t>(TInstallManager::Session().Settings().MaxCatalogueMiB) << 20,
      TInstallManager::Session().HttpClient()};
  // Without --main, Select stays null, which the --main help describes as pulling every module.
  if (!options.Main.empty())
    request.Select = [&options](const TMeta& meta) { return RunNeeds(meta, options); };
  layout::TPullEvents events;
  events.Stop = stop.Token();
  // These lambdas capture Pull's locals by reference, so they may be called only while Pull runs.
  events.Progress = [&](const std::string& url, int32_t percent) {
    if (!terminal) return;
    // "\r" returns to the start of the line and "\x1b[K" clears the rest of it, so each update
    // overwrites the last.
    std::fprintf(out, "\r%s %d%%\x1b[K", RedactUrl(url).c_str(), percent);
    std::fflush(out);
  };
  events.Retry = [&](const std::string& url, const api::TRetryNotice& n) {
    // On a terminal, the leading "\r" starts the notice at column 0, over the progress line.
    std::fprintf(err, "%sorva-install: %s: retry %d of %d after: %s\n", terminal ? "\r" : "",
                 RedactUrl(url).c_str(), n.Retry, n.Retries, n.Reason.c_str());
  };
  events.Done = [&](const std::string& url, layout::TPullAction action, int64_t bytes) {
    if (options.Quiet) return;
    const char* word = action == layout::TPullAction::Fetched     ? "fetched"
                       : action == layout::TPullAction::Unchanged ? "unchanged"
                                                                  : "absent";
    std::string line = std::string(word) + " " + RedactUrl(url);
    if (action == layout::TPullAction::Fetched) line += " (" + Size(bytes) + ")";
    std::fprintf(out, "%s%s%s\n", terminal ? "\r" : "", line.c_str(), terminal ? "\x1b[K" : "");
    std::fflush(out);
  };

  try {
    const layout::TPullSummary summary = layout::PullLayout(request, events);
    // The summary is printed even with --quiet.
    std::fprintf(out, "Offline layout %s: %d fetched (%s), %d unchanged, %d retries.\n",
                 options.To.c_str(), summary.Fetched, Size(summary.BytesFetched).c_str(),
                 summary.Unchanged, summary.Retries);
    return kExitSuccess;
  } catch (const UsageError& e) {
    std::fprintf(err, "orva-install: %s\n", e.what());
    return kExitUsage;
  } catch (const layout::TPullFailure& e) {
    std::fprintf(err, "orva-install: %s\n", RedactUrl(e.what()).c_str());
    // The stop is checked first, so a failure caused by a stop request reports kExitCancelled (5)
    // rather than a catalogue or file failure.
    if (stop.Requested()) return kExitCancelled;
    return e.CatalogueFailed ? kExitCatalogue : kExitFailed;
  } catch (const std::exception& e) {
    std::fprintf(err, "orva-install: %s\n", RedactUrl(e.what()).c_str());
    return kExitFailed;
  }
}

}  // namespace

void AddMirrorCommand(CLI::App& app, TCommands& commands) {
  CLI::App* mirror = &MirrorGroup(app);

  // Held by shared_ptr so the action's capture keeps the options alive after this function
  // returns.
  auto options = std::make_shared<TPullOptions>();
  CLI::App* pull = mirror->add_subcommand(
      "pull",
      "Copy a mirror's catalogue (byte for byte, with its signature when there is one) and every "
      "file a run could need into an offline layout folder, with the same retries and digest "
      "checks as a run. Repeated pulls fetch only what changed. Install from the folder with "
      "--mirror DIR.");
  AddDeploymentAndMirrorOptions(*pull, options->Deployment, options->Mirror);
  pull->add_option("--to", options->To, "The layout folder (created when missing)")
      ->option_text("DIR")
      ->required();
  pull->add_option("--main", options->Main,
                   "Only what a run with this main module needs (default: every module)")
      ->option_text("NAME");
  // With allow_extra_args(false), each --module takes a single name, so several modules need the
  // option repeated.
  pull->add_option("--module", options->Modules,
                   "With --main: an optional module the run would install; repeat for more")
      ->option_text("NAME")
      ->allow_extra_args(false);
  pull->add_option("--rebase", options->Rebase,
                   "Also write download/orvadll/meta.json into the folder with every address "
                   "pointing at this base URL, to publish the folder as a mirror (a new "
                   "document: sign it again where catalogues are signed)")
      ->option_text("URL");
  pull->add_flag("--quiet", options->Quiet, "Print only the summary and the errors");
  pull->footer(
      "Exit status: 0 pulled, 1 a file could not be pulled, 2 usage error, 3 catalogue not "
      "available, 5 cancelled.");
  commands.push_back({pull, [options] { return Pull(*options, stdout, stderr); }});
}

}  // namespace orva::cli
