// `orva-install plan`: the rows a run with the same selection would make and
// what it would do with each (install, update, up to date, already
// installed, kept, skipped), without doing any of it.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "catalogue/module_info.h"
#include "installer/plan_preview.h"

namespace orva::cli {

struct TPlanOptions {
  std::string Deployment;
  std::string Mirror;
  std::string Main;
  std::vector<std::string> Modules;
  bool Json = false;
};

// The action a run takes on a row of PreviewPlan(meta, ...), in the words of
// `plan`: "install", "update", "up to date", "already installed", "kept" or
// "skipped".
std::string PlannedAction(const TMeta& meta, const TPlannedRow& row);

// Prints the plan; gives kExitSuccess when a run would change nothing,
// kExitPlanChanges when it would install or update something, and the usual
// statuses for usage and catalogue errors.
int PlanInstall(const TPlanOptions& options, FILE* out, FILE* err);

}  // namespace orva::cli
