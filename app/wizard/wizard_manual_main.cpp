// orva-installer-manual: writes the manual page orva-installer(1) from the
// same command-line declaration the wizard parses with, plus the hand-written
// prose of a roff file. Run at build time; not installed.
//   orva-installer-manual PROSE.roff OUTPUT DATE
#include <CLI/CLI.hpp>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "app/cli/manual_page.h"
#include "app/wizard/wizard_command_line.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: orva-installer-manual PROSE.roff OUTPUT DATE\n");
    return 2;
  }
  std::ifstream proseFile(argv[1]);
  if (!proseFile) {
    std::fprintf(stderr, "orva-installer-manual: cannot read %s\n", argv[1]);
    return 1;
  }
  std::ostringstream prose;
  prose << proseFile.rdbuf();

  CLI::App cli = orva::wizard::MakeWizardCli();
  orva::wizard::TWizardOptions options;
  orva::wizard::DeclareWizardOptions(cli, options, /*lenient=*/false);

  orva::cli::TManualPage page;
  page.Name = "orva-installer";
  page.Summary = "setup wizard that installs and updates ORVA modules";
  page.Version = std::string("orva-installer ") + ORVA_VERSION;
  page.Date = argv[3];
  page.Prose = prose.str();
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << orva::cli::ManualPage(cli, page);
  out.close();
  if (!out) {
    std::fprintf(stderr, "orva-installer-manual: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
