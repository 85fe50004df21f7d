// Declares `orva-install plan` and its options on the command line.
#pragma once

#include "app/cli/command.h"

namespace orva::cli {

void AddPlanCommand(CLI::App& app, TCommands& commands);

}  // namespace orva::cli
