// `orva-install mirror ...`: work on mirrors rather than on an install.
// `mirror pull` copies a mirror's catalogue and module files into an offline
// layout folder that `run`, `list`, `catalogue` and the wizard can install
// from with no network (installer/layout).
#pragma once

#include "app/cli/command.h"

namespace orva::cli {

void AddMirrorCommand(CLI::App& app, TCommands& commands);

}  // namespace orva::cli
