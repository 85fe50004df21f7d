/*
 * Registers the `run` subcommand. The options are parsed into a shared TRunOptions; the flag
 * conflicts and value checks are enforced by CLI11 while parsing, before RunInstall is ever
 * called. The callback pushed onto `commands` runs the install with stdout and stderr. The help
 * footer here is where an administrator reads the exit statuses and which signals cancel a run, so
 * it must match what RunInstall returns.
 */
#include "app/cli/run_command.h"

#include <cstdio>
#include <memory>

#include "app/cli/install_run.h"

namespace orva::cli {

void AddRunCommand(CLI::App& app, TCommands& commands) {
  // A shared_ptr is used because the option bindings point into these fields and the callback must
  // keep them alive after this function returns.
  auto options = std::make_shared<TRunOptions>();
  CLI::App* sub = app.add_subcommand(
      "run",
      "Install or update modules from a mirror without a window, as the wizard does: the "
      "catalogue's services and viewers, the log database when it is missing, the main module, "
      "every required module and the optional modules named with --module. Modules already up "
      "to date are left alone.");
  AddDeploymentAndMirrorOptions(*sub, options->Deployment, options->Mirror);
  sub->add_option("--main", options->Main,
                  "Catalogue name of the main module (see `orva-install list`); where one is "
                  "installed already it must be that one")
      ->option_text("NAME")
      ->required();
  sub->add_option("--module", options->Modules,
                  "Catalogue name of an optional module to install; repeat for more. Required "
                  "modules are always installed")
      ->option_text("NAME")
      ->allow_extra_args(false);
  // The --server and --database handles are kept so --no-db-check can exclude them below.
  auto* server = sub->add_option("--server", options->Server,
                                 "SQL Server for the connection check: host, host\\instance or "
                                 "host,port (default: the name stored in ORVA.ini)")
                     ->option_text("SERVER");
  auto* database = sub->add_option("--database", options->Database,
                                   "Database for the connection check (default: the name "
                                   "stored in ORVA.ini)")
                       ->option_text("NAME");
  auto* noCheck = sub->add_flag("--no-db-check", options->NoDbCheck,
                                "Skip the database connection check and leave ORVA.ini as it is");
  // Giving --no-db-check together with --server or --database is a parse error, since there would
  // be no check for them to configure.
  noCheck->excludes(server)->excludes(database);
  // NotEmpty makes `--report ''` a parse error instead of a run that fails to write the report
  // only at its end.
  sub->add_option("--report", options->Report,
                  "Write a JSON report of the run (outcome, every row, the errors) to FILE")
      ->option_text("FILE")
      ->check(NotEmpty());
  sub->add_option("--log", options->Log,
                  "Append a timestamped log of every status change and error to FILE")
      ->option_text("FILE")
      ->check(NotEmpty());
  sub->add_option("--metrics", options->Metrics,
                  "Write the outcome as a Prometheus text file to FILE (for node_exporter's "
                  "textfile collector; replaced whole at the end of each run)")
      ->option_text("FILE")
      ->check(NotEmpty());
  sub->add_flag("--quiet", options->Quiet,
                "Print nothing when the run succeeds; otherwise only the outcome and the errors "
                "(the log and the report hold everything)");
  // This is a flag, so it can only turn staging on; when it is absent the [Install] Transaction
  // setting decides.
  sub->add_flag("--transaction", options->Transaction,
                "Stage every module beside the installed product and put the whole update in "
                "place in one short commit, or change nothing (default: [Install] Transaction)");
  // Negative values are rejected while parsing; 0 means give up at once when the root is busy.
  sub->add_option("--lock-wait", options->LockWait,
                  "Wait up to SECONDS for another installation on the same install root to "
                  "end (default: [Install] LockWait, else 0: give up at once with status 6)")
      ->option_text("SECONDS")
      ->check(CLI::NonNegativeNumber);
  // The statuses listed here must stay in step with what RunInstall returns.
  sub->footer(
      "Progress: a table redrawn in place on a terminal, otherwise one line per status change.\n"
      "Exit status: 0 installed or up to date, 1 finished with errors (or the report could not "
      "be written), 2 usage error (nothing created), 3 catalogue not available, 4 database check "
      "failed, 5 cancelled, 6 another installation held the install root past --lock-wait. "
      "SIGINT, SIGTERM or SIGHUP cancel the run; "
      "it stops at the next safe point, starts the services again and then exits with 5.\n"
      "Example: orva-install run --mirror working --main Desk --module Charts "
      "--server 'db01\\SQLEXPRESS' --database ORVA --report /var/lib/orva/last-run.json");
  // The lambda copies the shared_ptr, so the options outlive this function.
  commands.push_back({sub, [options] { return RunInstall(*options, stdout, stderr); }});
}

}  // namespace orva::cli
