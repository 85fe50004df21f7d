// The checks `orva-install run` makes before it touches anything: every one
// that fails is a usage error (exit status 2) and leaves the machine as it
// was. Settings-file rules live with the settings (installer/
// deployment_checks.h); what the command line adds is here, in one place.
#pragma once

#include <string>

#include "app/cli/install_run.h"

namespace orva::cli {

// Throws UsageError when a file could not be written at `path` when the run
// ends: its folder is missing, it names a folder, or a new file cannot be
// created beside it (tried with a hidden temporary file, removed again).
// `what` names the file in the message ("report file", "log file").
void CheckWritablePath(const std::string& path, const std::string& what);

// The options' own checks: the report's place.
void CheckRunOptions(const TRunOptions& options);

}  // namespace orva::cli
