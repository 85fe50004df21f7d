// `orva-install verify`: checks the install root against its record of
// installed modules, without a mirror. Each recorded module's files (missing,
// changed digest, changed mode) and services (missing, not running) are
// compared with the machine; a module whose run never finished shows as
// incomplete. Exit status 0 when everything is as recorded, 1 on drift.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

#include "app/cli/command.h"

namespace orva::cli {

struct TVerifyOptions {
  std::string Deployment;
  bool Json = false;
};

void AddVerifyCommand(CLI::App& app, TCommands& commands);

int VerifyInstallation(const TVerifyOptions& options, FILE* out, FILE* err);

}  // namespace orva::cli
