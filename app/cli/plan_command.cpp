/*
 * Registers the `plan` subcommand. Its options are parsed into a TPlanOptions that the parser
 * bindings share with the callback pushed onto `commands`; that callback runs PlanInstall with
 * stdout and stderr once the command line is parsed.
 */
#include "app/cli/plan_command.h"

#include <cstdio>
#include <memory>

#include "app/cli/install_plan.h"

namespace orva::cli {

void AddPlanCommand(CLI::App& app, TCommands& commands) {
  // A shared_ptr is used because CLI11 keeps pointers into these fields, and the lambda must keep
  // them alive after this function returns.
  auto options = std::make_shared<TPlanOptions>();
  CLI::App* sub = app.add_subcommand(
      "plan",
      "Show what `run` with the same selection would do, changing nothing: every row of its "
      "plan with its action (install, update, up to date, already installed, kept) and "
      "whether the log database would be installed.");
  AddDeploymentAndMirrorOptions(*sub, options->Deployment, options->Mirror);
  sub->add_option("--main", options->Main, "Catalogue name of the main module, as for `run`")
      ->option_text("NAME")
      ->required();
  sub->add_option("--module", options->Modules,
                  "Catalogue name of an optional module, as for `run`; repeat for more")
      ->option_text("NAME")
      ->allow_extra_args(false);
  sub->add_flag("--json", options->Json, "Print the plan as one JSON document");
  sub->footer(
      "Exit status: 0 a run would change nothing, 10 a run would install or update something, "
      "1 the install root cannot be planned (a dangling symbolic link, or a link a run would "
      "have to replace), 2 usage error, 3 catalogue not available.");
  commands.push_back({sub, [options] { return PlanInstall(*options, stdout, stderr); }});
}

}  // namespace orva::cli
