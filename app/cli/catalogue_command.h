// `orva-install catalogue FILE` or `orva-install catalogue --mirror URL`: reads
// a catalogue file, or fetches it from a mirror, and prints it back as
// compact JSON on one line, exactly as the engine understood it (member names
// in their proper case, every member present, dates in canonical form). Any
// failure prints its message to standard error and exits with kExitCatalogue.
// With --verify-key the catalogue's minisign signature is checked first, as
// an installer holding that key would check it (no rollback state: offline).
#pragma once

#include "app/cli/command.h"

namespace orva::cli {

void AddCatalogueCommand(CLI::App& app, TCommands& commands);

}  // namespace orva::cli
