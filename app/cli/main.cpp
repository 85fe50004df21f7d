// orva-install: the command-line front end of the installer engine. The
// command line is declared in app/cli/command_line.cpp, each subcommand in
// its own file (app/cli/*_command.h); this file only parses and dispatches.
// Usage errors print the usage and exit with kExitUsage.
#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/cli/argument_order.h"
#include "app/cli/command.h"
#include "app/cli/command_line.h"
#include "app/cli/exit_codes.h"
#include "installer/engine_session.h"
#include "installer/install_manager.h"

int main(int argc, char** argv) {
  using namespace orva::cli;
  // Output to a pipe whose reader has gone (`orva-install run | head -1`)
  // fails as a write error that the printing notices; it must not kill a run
  // halfway. Programs the engine starts get the default back.
  std::signal(SIGPIPE, SIG_IGN);

  CLI::App app("ORVA Installer: install and update the product's modules from a mirror.",
               "orva-install");
  TCommands commands;
  DeclareCommandLine(app, commands);

  // CLI11 would call a misspelt subcommand "no subcommand" and an option
  // before its subcommand "missing": say what is wrong instead.
  if (const std::string mistake =
          ArgumentOrderMistake(app, std::vector<std::string>(argv + 1, argv + argc));
      !mistake.empty()) {
    // As CLI11's own errors: the message, then the usage.
    std::fprintf(stderr, "orva-install: %s\n\n%s", mistake.c_str(), app.help().c_str());
    return kExitUsage;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int status = app.exit(e);  // prints help, the version, or the error with usage
    return status == 0 ? kExitSuccess : kExitUsage;
  }

  // The engine state of this invocation; each command configures it from
  // its deployment file.
  orva::TEngineSession session;
  const orva::TAttachedSession attached(session);
  for (const TCommand& command : commands) {
    if (!command.Sub->parsed()) continue;
    const int status = command.Action();
    // A database login abandoned on a stop request may still be inside the
    // driver: end without running exit handlers under it.
    if (session.UnfinishedLogins()->load() > 0) {
      std::fflush(nullptr);
      std::_Exit(status);
    }
    return status;
  }
  return kExitUsage;  // unreachable: one subcommand is required
}
