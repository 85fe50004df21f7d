// `orva-install list`: the selectable modules of a mirror and their state.
#pragma once

#include "app/cli/command.h"

namespace orva::cli {

void AddListCommand(CLI::App& app, TCommands& commands);

}  // namespace orva::cli
