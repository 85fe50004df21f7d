/*
 * Runs `recover`. It loads the deployment settings, where any failure is a usage error, then takes
 * the root's run lock and asks TInstallManager to recover the root. Each outcome maps to an exit
 * status. AddRecoverCommand wires the options and this function into the command line the same way
 * the other subcommands do.
 */
#include "app/cli/recover_command.h"

#include <memory>
#include <vector>

#include "app/cli/deployment_options.h"
#include "app/cli/exit_codes.h"
#include "installer/install_manager.h"
#include "installer/text/printable.h"
#include "os/files.h"

namespace orva::cli {

int RecoverInstallRoot(const TRecoverOptions& options, FILE* out, FILE* err) {
  try {
    std::vector<std::string> warnings;
    // Settings are loaded before the root is touched, so a bad deployment file exits 2 without
    // taking any lock.
    LoadDeployment(options.Deployment, warnings);
    for (const std::string& warning : warnings)
      std::fprintf(err, "orva-install: %s\n", warning.c_str());
  } catch (const std::exception& e) {
    std::fprintf(err, "orva-install: %s\n", e.what());
    return kExitUsage;
  }
  const std::string root = TInstallManager::InstallRoot();
  // The root is shown without control characters so a strange path cannot disturb the terminal
  // output.
  const std::string shown = text::WithoutControlCharacters(root);
  try {
    // A root that is not there holds nothing to recover; none is made.
    if (!os::DirectoryExists(root)) {
      std::fprintf(out, "Nothing to recover in %s.\n", shown.c_str());
      return kExitSuccess;
    }
    // The count of stale temporaries it returns is not used here; the lock must be held before
    // recovery changes anything.
    TInstallManager::LockInstallRoot();
    const transaction::TRecovery recovery = TInstallManager::RecoverInstallRoot();
    if (recovery.Action == transaction::TRecoveryAction::Nothing)
      std::fprintf(out, "Nothing to recover in %s.\n", shown.c_str());
    else
      std::fprintf(out, "%s\n", recovery.Summary.c_str());
    return kExitSuccess;
  } catch (const TRootBusyError& e) {
    std::fprintf(err, "orva-install: %s\n", e.what());
    return kExitRootBusy;
  } catch (const std::exception& e) {
    std::fprintf(err, "orva-install: %s\n", e.what());
    return kExitFailed;
  }
}

void AddRecoverCommand(CLI::App& app, TCommands& commands) {
  auto options = std::make_shared<TRecoverOptions>();
  CLI::App* sub = app.add_subcommand(
      "recover",
      "Repair what an interrupted staged run (Transaction=staged, run --transaction) left under "
      "the install root, and nothing else: an update stopped before its commit point is rolled "
      "back (old files restored, services that were running started again), one stopped after "
      "it is finished (services started, backups removed). A run does the same first.");
  AddDeploymentOption(*sub, options->Deployment);
  sub->footer(
      "Exit status: 0 nothing to recover, or recovered; 1 recovery failed; 2 usage error; 6 "
      "another installation holds the install root.");
  commands.push_back({sub, [options] { return RecoverInstallRoot(*options, stdout, stderr); }});
}

}  // namespace orva::cli
