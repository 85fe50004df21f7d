/*
 * Fills the CLI11 app for orva-install: the version flag, the rule that one subcommand is chosen,
 * the plain failure message, then each subcommand, whose Add...Command function declares its
 * options and appends its action to `commands`.
 */
#include "app/cli/command_line.h"

#include <string>

#include "app/cli/catalogue_command.h"
#include "app/cli/help_text.h"
#include "app/cli/list_command.h"
#include "app/cli/mirror_command.h"
#include "app/cli/mirror_publish_command.h"
#include "app/cli/parse_message.h"
#include "app/cli/plan_command.h"
#include "app/cli/recover_command.h"
#include "app/cli/run_command.h"
#include "app/cli/verify_command.h"

namespace orva::cli {

void DeclareCommandLine(CLI::App& app, TCommands& commands) {
  app.set_version_flag("--version", std::string("orva-install ") + ORVA_VERSION,
                       "Print the version and exit");
  // Exactly one subcommand must be given: a bare `orva-install`, or two subcommands, is a parse
  // error.
  app.require_subcommand(1);
  app.failure_message(PlainFailureMessage("orva-install"));

  AddCatalogueCommand(app, commands);
  AddRunCommand(app, commands);
  AddListCommand(app, commands);
  AddMirrorCommand(app, commands);
  AddMirrorPublishCommands(app, commands);
  AddPlanCommand(app, commands);
  AddRecoverCommand(app, commands);
  AddVerifyCommand(app, commands);
  // After the subcommands: each would inherit it otherwise.
  app.footer(TopLevelHelpFooter());
}

}  // namespace orva::cli
