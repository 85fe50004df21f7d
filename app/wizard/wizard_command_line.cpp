/*
 * Builds the wizard's CLI11 declaration for both the program and the manual generator.
 * MakeWizardCli sets the name and description, and DeclareWizardOptions binds --deployment and
 * --log to the caller's TWizardOptions and adds --version and the footer. CLI11 writes the parsed
 * values into that struct, so it must outlive the parse.
 */
#include "app/wizard/wizard_command_line.h"

#include "app/cli/help_text.h"
#include "app/cli/parse_message.h"

namespace orva::wizard {
namespace {

// The help's closing sections, which the manual page's EXIT STATUS,
// ENVIRONMENT and FILES come from (see app/cli/help_text.h).
std::string WizardHelpFooter() {
  // The three texts are a note on Qt's options, the exit codes and the files, in that order.
  return orva::cli::HelpFooter(
      "Qt's own options (-platform, -style, -display, ...) are accepted as well.\n\n",
      "  0   the window was closed\n"
      "  2   bad options, or a deployment settings file that is missing, unreadable or\n"
      "      malformed\n"
      "  5   SIGINT, SIGTERM or SIGHUP cancelled a run (the window closes as its close\n"
      "      box closes it); such a signal while a start-up error is shown ends the\n"
      "      program\n",
      "  ROOT/ORVA.ini       the database server and name the database page keeps,\n"
      "                      under the install root ([Install] Root, default\n"
      "                      /opt/orva)\n"
      "  /var/log/orva/installer.log\n"
      "                      the log when run as root (as a user:\n"
      "                      $XDG_STATE_HOME/orva/installer.log); --log chooses another\n");
}

}  // namespace

CLI::App MakeWizardCli() {
  // CLI11 takes the description first and the program name second.
  return CLI::App(
      "ORVA Installer: the setup wizard that installs and updates the product's "
      "modules from a mirror.",
      "orva-installer");
}

void DeclareWizardOptions(CLI::App& cli, TWizardOptions& options, bool lenient) {
  cli.set_version_flag("--version", std::string("orva-installer ") + ORVA_VERSION,
                       "Print the version and exit");
  cli.add_option("--deployment", options.Deployment,
                 "Deployment settings file (default: $ORVA_DEPLOYMENT, else "
                 "/etc/orva-installer/deployment.ini)")
      ->option_text("FILE");
  cli.add_option("--log", options.Log,
                 "Append the log to FILE (default: /var/log/orva/installer.log as root, else "
                 "$XDG_STATE_HOME/orva/installer.log, ~/.local/state when unset)")
      ->option_text("FILE");
  cli.footer(WizardHelpFooter());
  // Without lenient an unknown option is a parse error; the manual generator passes false.
  cli.allow_extras(lenient);
  cli.failure_message(orva::cli::PlainFailureMessage("orva-installer"));
}

}  // namespace orva::wizard
