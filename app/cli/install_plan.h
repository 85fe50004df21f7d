// `orva-install plan`: the rows a run with the same selection would make and
// what it would do with each (install, update, up to date, already
// installed, kept), without doing any of it.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace orva::cli {

struct TPlanOptions {
  std::string Deployment;
  std::string Mirror;
  std::string Main;
  std::vector<std::string> Modules;
  bool Json = false;
};

// Prints the plan; gives kExitSuccess when a run would change nothing,
// kExitPlanChanges when it would install or update something, and the usual
// statuses for usage and catalogue errors.
int PlanInstall(const TPlanOptions& options, FILE* out, FILE* err);

}  // namespace orva::cli
