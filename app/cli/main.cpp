// orva-install: the command-line front end of the installer engine. Each
// subcommand registers itself (app/cli/*_command.h); this file only parses
// and dispatches. Usage errors print the usage and exit with kExitUsage.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>

#include "app/cli/catalogue_command.h"
#include "app/cli/command.h"
#include "app/cli/exit_codes.h"
#include "app/cli/help_text.h"
#include "app/cli/list_command.h"
#include "app/cli/mirror_command.h"
#include "app/cli/mirror_publish_command.h"
#include "app/cli/parse_message.h"
#include "app/cli/plan_command.h"
#include "app/cli/run_command.h"
#include "app/cli/verify_command.h"
#include "installer/database/abandonable_attempt.h"

int main(int argc, char** argv) {
  using namespace orva::cli;

  CLI::App app("ORVA Installer: install and update the product's modules from a mirror.",
               "orva-install");
  app.set_version_flag("--version", std::string("orva-install ") + ORVA_VERSION,
                       "Print the version and exit");
  app.require_subcommand(1);
  app.failure_message(PlainFailureMessage("orva-install"));

  TCommands commands;
  AddCatalogueCommand(app, commands);
  AddRunCommand(app, commands);
  AddListCommand(app, commands);
  AddMirrorCommand(app, commands);
  AddMirrorPublishCommands(app, commands);
  AddPlanCommand(app, commands);
  AddVerifyCommand(app, commands);
  // After the subcommands: each would inherit it otherwise.
  app.footer(TopLevelHelpFooter());

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int status = app.exit(e);  // prints help, the version, or the error with usage
    return status == 0 ? kExitSuccess : kExitUsage;
  }

  for (const TCommand& command : commands) {
    if (!command.Sub->parsed()) continue;
    const int status = command.Action();
    // A database login abandoned on a stop request may still be inside the
    // driver: end without running exit handlers under it.
    if (orva::database::TAbandonableAttempt::Unfinished() > 0) {
      std::fflush(nullptr);
      std::_Exit(status);
    }
    return status;
  }
  return kExitUsage;  // unreachable: one subcommand is required
}
