// `orva-install list`: the selectable modules of a mirror's catalogue with
// what the install root holds of each.
#pragma once

#include <cstdio>
#include <string>

namespace orva::cli {

struct TListOptions {
  std::string Deployment;
  std::string Mirror;
  bool Json = false;
};

int ListModules(const TListOptions& options, FILE* out, FILE* err);

}  // namespace orva::cli
