// `orva-install recover`: repairs what an interrupted staged run left under
// the install root and does nothing else (installer/transaction/recovery.h):
// a transaction without its commit mark is rolled back, a committed one is
// finished, a staging area without a transaction is removed. It takes the
// root's run lock like a run; `run` does the same before its plan.
// Exit status 0 when there was nothing to do or the root was recovered, 1
// when recovery failed, 2 usage error, 6 another installation holds the root.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

#include "app/cli/command.h"

namespace orva::cli {

struct TRecoverOptions {
  std::string Deployment;
};

void AddRecoverCommand(CLI::App& app, TCommands& commands);

int RecoverInstallRoot(const TRecoverOptions& options, FILE* out, FILE* err);

}  // namespace orva::cli
