// `orva-install mirror build` and `orva-install mirror sign`, for mirror
// maintainers: write a mirror's catalogue from a folder of module files, and
// sign it with a minisign key so installers that hold the public key accept
// it. Exit status 0 when done, 1 when refused or failed (the message says
// why), 2 for usage errors.
#pragma once

#include "app/cli/command.h"

namespace orva::cli {

void AddMirrorPublishCommands(CLI::App& app, TCommands& commands);

}  // namespace orva::cli
