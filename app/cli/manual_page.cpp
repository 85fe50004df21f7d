/*
 * Turns a CLI11 command-line declaration plus hand-written roff prose into one man(7) page.
 * ManualPage writes the header, NAME and SYNOPSIS, then the prose up to its closing sections. It
 * then adds the generated OPTIONS, the COMMANDS (Commands recurses through subcommands, with
 * OptionEntry for each option) and the top-level footer's sections, then the rest of the prose.
 * Help texts pass through RoffText and names through Dashes.
 */
#include "app/cli/manual_page.h"

#include <cctype>
#include <sstream>
#include <vector>

namespace orva::cli {
namespace {

std::string Upper(std::string text) {
  // The cast to unsigned char keeps std::toupper defined for bytes above 127, which are negative
  // in a signed char.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Strips spaces only, not tabs: "  a b  " gives "a b"; an all-space string gives "".
std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// "--deployment" as roff, minus signs escaped.
std::string Dashes(const std::string& name) {
  std::string out;
  for (char c : name) out += c == '-' ? std::string("\\-") : std::string(1, c);
  return out;
}

// Short names come first, then long ones, joined by commas. A positional has neither, so its own
// name is set in italics.
std::string OptionNames(const CLI::Option& option) {
  std::string names;
  for (const std::string& s : option.get_snames())
    names += (names.empty() ? "" : ", ") + std::string("\\fB\\-") + s + "\\fR";
  for (const std::string& l : option.get_lnames())
    names += (names.empty() ? "" : ", ") + std::string("\\fB\\-\\-") + Dashes(l) + "\\fR";
  if (names.empty()) names = "\\fI" + Dashes(option.get_name()) + "\\fR";  // a positional
  return names;
}

// The value an option takes, as its help names it ("FILE"); empty for a flag.
std::string ValueName(const CLI::Option& option) {
  // A positional gets no value name because its name is already the entry's tag, and an option
  // expecting at most zero items is a flag. Text set with option_text() wins over CLI11's type
  // name.
  if (!option.nonpositional() || option.get_items_expected_max() == 0) return "";
  return option.get_option_text().empty() ? option.get_type_name() : option.get_option_text();
}

std::string OptionEntry(const CLI::Option& option) {
  std::string entry = ".TP\n" + OptionNames(option);
  const std::string value = ValueName(option);
  if (!value.empty()) entry += " \\fI" + Dashes(value) + "\\fR";
  entry += "\n" + RoffText(option.get_description());
  std::string notes;
  // Required positionals are not marked here; Usage shows them without brackets. The notes begin
  // with a space and end up on the description's line.
  if (option.get_required() && option.nonpositional()) notes += " Required.";
  std::string excluded;
  for (const CLI::Option* other : option.get_excludes())
    excluded += (excluded.empty() ? "" : ", ") + other->get_name();
  if (!excluded.empty()) notes += " Not with " + excluded + ".";
  return entry + RoffText(notes) + "\n";
}

// CLI11 hides options with an empty group. The help flags are left out everywhere because
// ManualPage writes a single -h, --help entry itself.
bool Shown(const CLI::Option* option) {
  return !option->get_group().empty() && option->get_name() != "--help" &&
         option->get_name() != "-h";
}

// For `mirror build` with the path "orva-install mirror build" this gives "orva-install mirror
// build [OPTIONS] DIR". Optional positionals are put in brackets, and " SUBCOMMAND" is added when
// any subcommand exists.
std::string Usage(const CLI::App& app, const std::string& path) {
  std::string usage = path;
  bool options = false;
  for (const CLI::Option* option : app.get_options())
    if (Shown(option) && option->nonpositional()) options = true;
  if (options) usage += " [OPTIONS]";
  for (const CLI::Option* option : app.get_options())
    if (Shown(option) && !option->nonpositional())
      usage += option->get_required() ? " " + option->get_name() : " [" + option->get_name() + "]";
  if (!app.get_subcommands([](const CLI::App*) { return true; }).empty()) usage += " SUBCOMMAND";
  return usage;
}

// A subcommand and the subcommands beneath it, each as one .SS block.
void Commands(const CLI::App& app, const std::string& path, std::ostringstream& out) {
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
    const std::string subPath = path + " " + sub->get_name();
    out << ".SS \"" << Dashes(Usage(*sub, subPath)) << "\"\n"
        << RoffText(sub->get_description()) << "\n";
    for (const CLI::Option* option : sub->get_options())
      if (Shown(option)) out << OptionEntry(*option);
    // A subcommand's footer becomes one .PP paragraph of trimmed, non-blank lines that roff fills
    // together; unlike the top-level footer, its columns are not kept.
    const std::string footer = Trim(sub->get_footer());
    if (!footer.empty()) {
      std::istringstream lines(footer);
      std::string line;
      out << ".PP\n";
      while (std::getline(lines, line))
        if (!Trim(line).empty()) out << RoffText(Trim(line)) << "\n";
    }
    Commands(*sub, subPath, out);
  }
}

// The help footer's sections ("Heading:" lines, entries indented by two,
// their text after a run of blanks or on indented lines below) as .SH
// sections with one .TP entry each. Lines before the first heading are the
// footer's lead, which speaks of --help and has no place in the manual.
void FooterSections(const std::string& footer, std::ostringstream& out) {
  std::istringstream lines(footer);
  std::string line;
  bool inSection = false;
  while (std::getline(lines, line)) {
    if (Trim(line).empty()) continue;
    // A heading starts in column 0 and ends with a colon: "Exit status:" becomes ".SH EXIT
    // STATUS".
    if (line[0] != ' ' && line.back() == ':') {
      out << ".SH " << Upper(line.substr(0, line.size() - 1)) << "\n";
      inSection = true;
      continue;
    }
    if (!inSection) continue;
    const size_t indent = line.find_first_not_of(' ');
    if (indent >= 4) {  // the entry's text, continued
      out << RoffText(Trim(line)) << "\n";
      continue;
    }
    const std::string entry = line.substr(indent);
    // The first double space splits the tag from its text: "  2     usage error" gives tag "2" and
    // text "usage error". With no gap, the whole entry is the tag.
    const size_t gap = entry.find("  ");
    out << ".TP\n\\fB" << RoffText(Trim(entry.substr(0, gap))) << "\\fR\n";
    if (gap != std::string::npos) out << RoffText(Trim(entry.substr(gap))) << "\n";
  }
}

}  // namespace

std::string RoffText(const std::string& text) {
  std::string out;
  bool code = false;
  for (char c : text) {
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else if (c == '`')
      out += (code = !code) ? "\\fB" : "\\fR";
    else
      out += c;
  }
  // Closes an unpaired backtick's bold so it does not run on into the rest of the page.
  if (code) out += "\\fR";
  // Roff reads a line that starts with a dot or an apostrophe as a request; the zero-width \&
  // keeps it as text.
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
  return out;
}

std::string ManualPage(const CLI::App& app, const TManualPage& page) {
  std::ostringstream out;
  // Usage with an empty path starts with a space, which substr(1) drops for the synopsis line
  // after ".B orva-install".
  out << ".TH " << Upper(Dashes(page.Name)) << " " << page.Section << " \"" << page.Date << "\" \""
      << Dashes(page.Version) << "\" \"User Commands\"\n"
      << ".SH NAME\n"
      << Dashes(page.Name) << " \\- " << RoffText(page.Summary) << "\n"
      << ".SH SYNOPSIS\n"
      << ".B " << Dashes(page.Name) << "\n"
      << Dashes(Usage(app, "").substr(1)) << "\n";
  // If the prose has neither heading, closing stays npos: all the prose goes before OPTIONS and
  // nothing after the footer sections.
  std::string prose = page.Prose;
  // The closing sections: EXAMPLES, else SEE ALSO.
  size_t closing = prose.find(".SH EXAMPLES");
  if (closing == std::string::npos) closing = prose.find(".SH SEE ALSO");
  out << prose.substr(0, closing);
  out << ".SH OPTIONS\n";
  for (const CLI::Option* option : app.get_options())
    if (Shown(option)) out << OptionEntry(*option);
  out << ".TP\n\\fB\\-h\\fR, \\fB\\-\\-help\\fR\nPrint the help of the program, or of the "
         "subcommand it follows, and exit.\n";
  if (!app.get_subcommands([](const CLI::App*) { return true; }).empty()) {
    out << ".SH COMMANDS\n";
    Commands(app, page.Name, out);
  }
  FooterSections(app.get_footer(), out);
  if (closing != std::string::npos) out << prose.substr(closing);
  return out.str();
}

}  // namespace orva::cli
