// `orva-install run`: installs the chosen modules from a mirror, unattended.
#pragma once

#include "app/cli/command.h"

namespace orva::cli {

void AddRunCommand(CLI::App& app, TCommands& commands);

}  // namespace orva::cli
