// Writes a program's manual page (roff, man(7) macros) from its CLI11
// declaration: the synopsis, the options, every subcommand with its usage,
// description and options (nested subcommands included), and the sections of
// the help footer ("Exit status:", "Environment:", "Files:"), whose entries
// start in column 2 with their text in column 23. Hand-written prose (the
// description, examples, see-also) comes from `prose`: roff with ".SH"
// headings, placed after the synopsis and at the end. Help texts are plain
// text with `code` spans, which become bold.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace orva::cli {

struct TManualPage {
  std::string Name;  // "orva-install"
  int Section = 1;
  std::string Summary;  // the NAME line's text after the dash
  std::string Version;  // "orva-install 0.1.0"
  std::string Date;     // "December 2026"
  std::string Prose;    // roff: .SH DESCRIPTION ... then the closing sections
};

std::string ManualPage(const CLI::App& app, const TManualPage& page);

// One line of plain help text as roff: backslashes, leading dots and quotes
// escaped, minus signs as \-, `code` as bold.
std::string RoffText(const std::string& text);

}  // namespace orva::cli
