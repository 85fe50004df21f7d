/*
 * Implements `verify`: it compares the install root with its record of installed modules and
 * prints the result as text or JSON. VerifyInstallation loads the deployment first, reads the
 * record, and runs CheckRecord only when a record exists. It then prints through PrintText,
 * PrintJson or a no-record message. The exit status follows the Clean() of every check.
 * AddVerifyCommand registers the subcommand with CLI11 and queues a callback that runs
 * VerifyInstallation with the parsed options.
 */
#include "app/cli/verify_command.h"

#include <memory>
#include <vector>

#include "app/cli/deployment_options.h"
#include "app/cli/exit_codes.h"
#include "installer/install_manager.h"
#include "installer/record/record_check.h"
#include "installer/text/printable.h"
#include "json/json_writer.h"

namespace orva::cli {
namespace {

using record::TModuleCheck;

constexpr int kVerifyFormatVersion = 1;

// An incomplete module is reported as incomplete even when it also has drift.
const char* StateWord(const TModuleCheck& check) {
  if (check.Module->Incomplete()) return "incomplete";
  return check.Drift.empty() ? "ok" : "drift";
}

// Names from an archive or a catalogue reach the terminal without controls.
std::string Shown(const std::string& text) { return text::WithoutControlCharacters(text); }

void PrintText(const std::string& root, const std::vector<TModuleCheck>& checks, FILE* out) {
  size_t drifted = 0;
  for (const TModuleCheck& check : checks) {
    // An empty version is printed as "-" so that the line keeps its shape.
    const std::string version = check.Module->Version.empty() ? "-" : check.Module->Version;
    std::fprintf(out, "%s %s: %s\n", Shown(check.Module->Module).c_str(), Shown(version).c_str(),
                 check.Module->Incomplete() ? "incomplete (a run began it and did not finish it)"
                                            : StateWord(check));
    for (const record::TDrift& drift : check.Drift) {
      // A drift entry with no file stands for a service.
      const std::string what = drift.File.empty() ? "service " + drift.Service : drift.File;
      std::fprintf(out, "  %s: %s\n", Shown(what).c_str(), drift.Problem.c_str());
    }
    // A module counts as drifted when Clean() is false, which may include an incomplete module
    // with no drift entries.
    if (!check.Clean()) ++drifted;
  }
  // The singular form is chosen only in the no-drift summary; the drift summary always says
  // "modules".
  if (drifted == 0)
    std::fprintf(out, "No drift: %zu module%s in %s as recorded.\n", checks.size(),
                 checks.size() == 1 ? "" : "s", Shown(root).c_str());
  else
    std::fprintf(out, "Drift in %zu of %zu modules in %s.\n", drifted, checks.size(),
                 Shown(root).c_str());
}

void PrintJson(const std::string& root, bool recorded, const std::vector<TModuleCheck>& checks,
               FILE* out) {
  bool drift = false;
  json::Value modules = json::Value::Array();
  for (const TModuleCheck& check : checks) {
    // The document's "drift" is true when any module is not Clean().
    drift = drift || !check.Clean();
    json::Value module = json::Value::Object();
    module.Add("name", json::Value::String(check.Module->Module));
    module.Add("version", json::Value::String(check.Module->Version));
    module.Add("state", json::Value::String(StateWord(check)));
    json::Value problems = json::Value::Array();
    for (const record::TDrift& d : check.Drift) {
      json::Value problem = json::Value::Object();
      // Each problem carries either "file" or "service", never both, by the same rule the text
      // output uses.
      if (d.File.empty())
        problem.Add("service", json::Value::String(d.Service));
      else
        problem.Add("file", json::Value::String(d.File));
      problem.Add("problem", json::Value::String(d.Problem));
      problems.Add(std::move(problem));
    }
    module.Add("drift", std::move(problems));
    modules.Add(std::move(module));
  }
  json::Value document = json::Value::Object();
  document.Add("formatVersion", json::Value::Number(std::to_string(kVerifyFormatVersion)));
  document.Add("root", json::Value::String(root));
  // "recorded" tells consumers whether an empty module list means no record or no modules.
  document.Add("recorded", json::Value::Boolean(recorded));
  document.Add("drift", json::Value::Boolean(drift));
  document.Add("modules", std::move(modules));
  std::fputs((json::Write(document) + "\n").c_str(), out);
}

}  // namespace

int VerifyInstallation(const TVerifyOptions& options, FILE* out, FILE* err) {
  try {
    std::vector<std::string> warnings;
    // A deployment that cannot be loaded is a usage error (kExitUsage). Its warnings are printed
    // but do not stop the check.
    LoadDeployment(options.Deployment, warnings);
    for (const std::string& warning : warnings)
      std::fprintf(err, "orva-install: %s\n", warning.c_str());
  } catch (const std::exception& e) {
    std::fprintf(err, "orva-install: %s\n", e.what());
    return kExitUsage;
  }
  const std::string root = TInstallManager::InstallRoot();
  try {
    const record::TInstallRecord found = record::TInstallRecord::ReadRoot(root);
    std::vector<TModuleCheck> checks;
    // With no record, checks stays empty, so clean stays true and the command exits with
    // kExitSuccess, as the footer promises.
    if (found.Exists())
      checks = record::CheckRecord(found, os::TRootFolder(root), TInstallManager::Os());
    bool clean = true;
    for (const TModuleCheck& check : checks) clean = clean && check.Clean();
    if (options.Json)
      PrintJson(root, found.Exists(), checks, out);
    else if (!found.Exists())
      std::fprintf(out,
                   "No record of installed modules in %s: its modules were installed before the "
                   "record existed and are not recorded.\n",
                   Shown(root).c_str());
    else
      PrintText(root, checks, out);
    // Drift or an incomplete module gives kExitFailed.
    return clean ? kExitSuccess : kExitFailed;
  } catch (const std::exception& e) {
    std::fprintf(err, "orva-install: %s\n", e.what());
    return kExitFailed;
  }
}

void AddVerifyCommand(CLI::App& app, TCommands& commands) {
  // The options live in a shared_ptr so that CLI11 can write the parsed values into them and the
  // queued callback can still read them after this function returns.
  auto options = std::make_shared<TVerifyOptions>();
  CLI::App* sub = app.add_subcommand(
      "verify",
      "Check the install root against its record of installed modules, without a mirror: each "
      "recorded file (missing, changed digest, changed mode) and service (missing, not running). "
      "A module a run began and did not finish shows as incomplete; modules installed before the "
      "record existed are not recorded and not checked.");
  AddDeploymentOption(*sub, options->Deployment);
  sub->add_flag("--json", options->Json, "Print the result as one JSON document");
  sub->footer(
      "Exit status: 0 everything as recorded (or nothing recorded), 1 drift, or the record "
      "cannot be read, 2 usage error.");
  commands.push_back({sub, [options] { return VerifyInstallation(*options, stdout, stderr); }});
}

}  // namespace orva::cli
