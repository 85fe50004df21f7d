// The wizard's command line, declared once: its options, description and
// help footer. The program parses with it and its manual page
// orva-installer(1) is generated from it at build time (orva-installer-manual),
// so the two cannot say different things. No Qt here: --help and --version
// are answered before the window system is touched.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace orva::wizard {

struct TWizardOptions {
  std::string Deployment;
  std::string Log;
};

// A CLI11 app with the wizard's name and description.
CLI::App MakeWizardCli();

// Declares the wizard's options on `cli`. With `lenient`, options it does not
// know are left for QApplication, which takes Qt's own options out of argv.
void DeclareWizardOptions(CLI::App& cli, TWizardOptions& options, bool lenient);

}  // namespace orva::wizard
