// The first steps of every subcommand that works from a mirror's catalogue:
// the deployment settings handed to the engine, the mirror chosen, and its
// catalogue fetched. Failures are printed to `err` as the subcommands print
// them.
#pragma once

#include <cstdio>
#include <string>

#include "catalogue/module_info.h"

namespace orva::cli {

// Fills `meta` and gives kExitSuccess; kExitUsage for a deployment or mirror
// the options cannot use, kExitCatalogue when the catalogue cannot be fetched
// or read.
int FetchCatalogue(const std::string& deploymentOption, const std::string& mirrorChoice, FILE* err,
                   TMeta& meta);

}  // namespace orva::cli
