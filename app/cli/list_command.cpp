/*
 * Registers the list subcommand with its help text, the deployment and mirror options, a --json
 * flag and a footer giving the exit statuses. The options live in a shared object that both the
 * parser's bindings and the queued action hold. Values the parser fills in are therefore still
 * there when the action later calls ListModules with stdout and stderr.
 */
#include "app/cli/list_command.h"

#include <cstdio>
#include <memory>

#include "app/cli/module_list.h"

namespace orva::cli {

void AddListCommand(CLI::App& app, TCommands& commands) {
  auto options = std::make_shared<TListOptions>();
  CLI::App* sub = app.add_subcommand(
      "list",
      "List the modules a mirror offers for selection: position in the catalogue, name (for "
      "`run --main` and `--module`), description, kind (main, optional, required), catalogue "
      "version, the version installed under the install root, and state (not installed, up to "
      "date, already installed (its checkWinService service exists), will be installed, or "
      "kept: a plain file already there whose catalogue entry has overwrite off, which a run "
      "leaves as it is).");
  // The same helper binds these options for other commands, so list accepts them in the same form.
  AddDeploymentAndMirrorOptions(*sub, options->Deployment, options->Mirror);
  sub->add_flag("--json", options->Json, "Print the list as a JSON array");
  sub->footer(
      "Exit status: 0 listed, 1 the install root cannot be read, 2 usage error, 3 catalogue not "
      "available.");
  // The lambda copies the shared pointer, which keeps the options alive after this function
  // returns.
  commands.push_back({sub, [options] { return ListModules(*options, stdout, stderr); }});
}

}  // namespace orva::cli
