// The first steps of every subcommand that works from a mirror's catalogue:
// the deployment settings handed to the engine, the mirror chosen, and its
// catalogue fetched. Failures are printed to `err` as the subcommands print
// them.
#pragma once

#include <cstdio>
#include <string>

#include "catalogue/mirror_fetch.h"
#include "catalogue/module_info.h"

namespace orva::cli {

// Fills `meta` and gives kExitSuccess; kExitUsage for a deployment or mirror
// the options cannot use, kExitCatalogue when the catalogue cannot be fetched
// or read.
// Prints each further attempt at a catalogue on `err`: the address, why the
// last attempt failed, and "attempt 2 of 4, waiting 8 s".
TCatalogueRetryEvent RetryPrinter(FILE* err);

int FetchCatalogue(const std::string& deploymentOption, const std::string& mirrorChoice, FILE* err,
                   TMeta& meta);

}  // namespace orva::cli
