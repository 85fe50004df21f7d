// The module names of the last catalogue that `list`, `plan` or `run` read,
// one a line, kept in a small file for the shell's completion of --main and
// --module, which makes no network request of its own. The file is a
// convenience: a folder that is missing or not writable by this user (a
// `list` by someone other than root) is passed over without a word, and any
// other failure is a warning, never the command's failure. Called from the
// command's own thread.
#pragma once

#include <cstdio>
#include <string>

#include "catalogue/module_info.h"
#include "installer/deployment_settings.h"

namespace orva::cli {

// Where the names go: the deployment's [Install] ModuleNames when set (empty:
// nowhere), else /var/lib/orva/module-names when the settings come from the
// default settings file (`deploymentOption` empty and no $ORVA_DEPLOYMENT),
// else nowhere, so that a run with a deployment file of its own leaves the
// machine's list alone.
std::string ModuleNamesFile(const TDeploymentSettings& settings,
                            const std::string& deploymentOption);

// Replaces `file` (when not empty) with the names of the catalogue's
// modules that can be chosen (hidden ones left out), atomically.
void KeepModuleNames(const std::string& file, const TMeta& meta, FILE* err);

}  // namespace orva::cli
