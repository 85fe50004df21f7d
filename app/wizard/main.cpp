// orva-installer: the setup wizard. The command line is read before the window
// system is touched, so that --help and --version work without a display.
#include <CLI/CLI.hpp>
#include <QApplication>
#include <QMessageBox>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "api/rest_request.h"
#include "app/cli/deployment_options.h"
#include "app/cli/help_text.h"
#include "app/cli/parse_message.h"
#include "app/wizard/close_signals.h"
#include "app/wizard/main_frm.h"
#include "app/wizard/page_step.h"
#include "installer/deployment_checks.h"
#include "installer/deployment_settings.h"
#include "installer/engine_session.h"

namespace {

constexpr int kExitUsage = 2;

// The manual page is generated from --help (see app/cli/help_text.h).
std::string WizardHelpFooter() {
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
      "                      /opt/orva)\n");
}

struct TWizardOptions {
  std::string Deployment;
};

// Declares the wizard's options on `cli`. With `lenient`, options it does not
// know are left for QApplication, which takes Qt's own options out of argv.
void DeclareOptions(CLI::App& cli, TWizardOptions& options, bool lenient) {
  cli.set_version_flag("--version", std::string("orva-installer ") + ORVA_VERSION,
                       "Print the version and exit");
  cli.add_option("--deployment", options.Deployment,
                 "Deployment settings file (default: $ORVA_DEPLOYMENT, else "
                 "/etc/orva-installer/deployment.ini)")
      ->option_text("FILE");
  cli.footer(WizardHelpFooter());
  cli.allow_extras(lenient);
  cli.failure_message(orva::cli::PlainFailureMessage("orva-installer"));
}

CLI::App MakeCli() {
  return CLI::App(
      "ORVA Installer: the setup wizard that installs and updates the product's "
      "modules from a mirror.",
      "orva-installer");
}

// Shows a start-up failure where the administrator looks: standard error
// always, and a message box as well.
int Refuse(const std::string& message) {
  std::fprintf(stderr, "orva-installer: %s\n", message.c_str());
  std::fflush(stderr);
  // Nothing to close or clean up yet: a stop signal ends the program.
  orva::wizard::TCloseSignals::Unblock();
  QMessageBox::critical(nullptr, QStringLiteral("ORVA Installer"), QString::fromStdString(message));
  return kExitUsage;
}

}  // namespace

int main(int argc, char* argv[]) {
  {
    CLI::App cli = MakeCli();
    TWizardOptions ignored;
    DeclareOptions(cli, ignored, /*lenient=*/true);
    try {
      cli.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
      return cli.exit(e) == 0 ? 0 : kExitUsage;  // --help, --version, or a malformed option
    }
  }

  // Before any thread exists: threads inherit the blocked stop signals.
  orva::wizard::TCloseSignals::Block();
  orva::api::GlobalInit();
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("ORVA Installer"));

  // QApplication has taken its own options out: what is left must be ours.
  CLI::App cli = MakeCli();
  TWizardOptions options;
  DeclareOptions(cli, options, /*lenient=*/false);
  std::vector<std::string> args;
  for (const QString& arg : QApplication::arguments().mid(1)) args.push_back(arg.toStdString());
  std::reverse(args.begin(), args.end());  // CLI11 takes the arguments back to front
  try {
    cli.parse(args);
  } catch (const CLI::ParseError& e) {
    return Refuse(orva::cli::PlainParseMessage(e));
  }

  orva::wizard::TWizardEnvironment environment;
  try {
    environment.Settings = orva::LoadChosenDeploymentSettings(options.Deployment);
    const std::string path =
        options.Deployment.empty() ? orva::DeploymentSettingsPath() : options.Deployment;
    environment.Notices = orva::DeploymentWarnings(environment.Settings, path);
    if (!environment.Settings.Security.Key)
      environment.Notices.push_back(orva::cli::kUnverifiedCatalogueNote);
    // Said here and on the mirror page's status line.
    for (const std::string& notice : environment.Notices)
      std::fprintf(stderr, "orva-installer: %s\n", notice.c_str());
  } catch (const std::exception& failure) {
    return Refuse(failure.what());
  }
  // The engine state of this wizard; the window below fronts it.
  orva::TEngineSession session;
  const orva::TAttachedSession attached(session);
  orva::ApplyDeploymentSettings(environment.Settings,
                                std::string("orva-installer/") + ORVA_VERSION);

  int status = 0;
  {
    orva::wizard::TMainFrm MainFrm(std::move(environment));
    std::unique_ptr<orva::wizard::TCloseSignals> closeSignals;
    try {
      closeSignals = std::make_unique<orva::wizard::TCloseSignals>(MainFrm);
    } catch (const std::exception& failure) {
      // The signals are blocked: without the watcher they would go unheard.
      orva::wizard::TCloseSignals::Unblock();
      QMessageBox::critical(nullptr, QStringLiteral("ORVA Installer"),
                            QString::fromUtf8(failure.what()));
      return 1;
    }
    MainFrm.show();
    status = closeSignals->ExitStatus(QApplication::exec());
  }
  // A database login abandoned by closing the window may still wait inside
  // the driver (up to its login time-out). It holds nothing that needs
  // saving; the process must not tear down the libraries under it.
  if (!orva::wizard::TPageStep::WaitUntilFinished(std::chrono::seconds(2))) {
    std::fflush(nullptr);
    std::_Exit(status);
  }
  return status;
}
