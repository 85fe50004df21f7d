// Mistakes in the shape of an orva-install command line that CLI11 would
// report in its own terms ("a subcommand is required", "--mirror is
// required"): a misspelt subcommand, and options given before the
// subcommand they belong to. Checked before parsing, on the raw arguments.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

namespace orva::cli {

// The message for the first such mistake in `args` (argv without the program
// name), or "" when there is none and CLI11 should parse. The subcommands are
// those of `app`; --help, -h and --version before a subcommand are no mistake.
std::string ArgumentOrderMistake(const CLI::App& app, const std::vector<std::string>& args);

}  // namespace orva::cli
