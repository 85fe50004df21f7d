// orva-install-manual: writes the manual page orva-install(1) from the same
// command-line declaration the program parses with, plus the hand-written
// prose of a roff file. Run at build time; not installed.
//   orva-install-manual PROSE.roff OUTPUT DATE
#include <CLI/CLI.hpp>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "app/cli/command_line.h"
#include "app/cli/manual_page.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: orva-install-manual PROSE.roff OUTPUT DATE\n");
    return 2;
  }
  std::ifstream proseFile(argv[1]);
  if (!proseFile) {
    std::fprintf(stderr, "orva-install-manual: cannot read %s\n", argv[1]);
    return 1;
  }
  std::ostringstream prose;
  prose << proseFile.rdbuf();

  CLI::App app("ORVA Installer: install and update the product's modules from a mirror.",
               "orva-install");
  orva::cli::TCommands commands;
  orva::cli::DeclareCommandLine(app, commands);

  orva::cli::TManualPage page;
  page.Name = "orva-install";
  page.Summary = "install and update ORVA modules from a mirror, unattended";
  page.Version = std::string("orva-install ") + ORVA_VERSION;
  page.Date = argv[3];
  page.Prose = prose.str();
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << orva::cli::ManualPage(app, page);
  out.close();
  if (!out) {
    std::fprintf(stderr, "orva-install-manual: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
