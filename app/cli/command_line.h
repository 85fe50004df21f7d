// The whole command line of orva-install, declared once: every subcommand
// with its options, descriptions and help footers. The program parses with
// it, and the manual page is generated from it at build time, so the two
// cannot say different things.
#pragma once

#include <CLI/CLI.hpp>

#include "app/cli/command.h"

namespace orva::cli {

// Declares the program's options and subcommands on `app` (made with the
// program's description and name) and registers each subcommand's action in
// `commands`.
void DeclareCommandLine(CLI::App& app, TCommands& commands);

}  // namespace orva::cli
