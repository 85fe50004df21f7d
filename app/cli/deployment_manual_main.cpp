// orva-deployment-manual: writes the manual page orva-deployment.ini(5) from
// the table of deployment keys plus the hand-written prose of a roff file,
// or prints that table as the README's Markdown table (--markdown), against
// which the README is checked. Run at build time and by the README check;
// not installed.
//   orva-deployment-manual PROSE.roff OUTPUT DATE
//   orva-deployment-manual --markdown
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "app/cli/manual_page.h"
#include "installer/deployment_keys.h"

namespace {

// The README's Markdown as roff: a link keeps its text, bold is shown as
// `code` is (bold), the rest as RoffText has it.
std::string MarkdownToRoff(std::string text) {
  for (size_t open = text.find('['); open != std::string::npos; open = text.find('[', open + 1)) {
    const size_t close = text.find("](", open);
    const size_t end = close == std::string::npos ? close : text.find(')', close);
    if (end == std::string::npos) break;
    text = text.substr(0, open) + text.substr(open + 1, close - open - 1) + text.substr(end + 1);
  }
  for (size_t bold = text.find("**"); bold != std::string::npos; bold = text.find("**", bold))
    text.replace(bold, 2, "`");
  std::string roff = orva::cli::RoffText(text);
  const std::string dash = "—";
  for (size_t at = roff.find(dash); at != std::string::npos; at = roff.find(dash, at))
    roff.replace(at, dash.size(), "\\(em");
  return roff;
}

// "Login1User, Login1Password" -> "`Login1User`, `Login1Password`".
std::string CodeKeys(const std::string& keys) {
  std::string out = "`";
  for (char c : keys)
    out += c == ',' ? std::string("`,") : c == ' ' ? std::string(" `") : std::string(1, c);
  return out + "`";
}

void PrintMarkdown() {
  std::cout << "| section | key | default | meaning |\n| --- | --- | --- | --- |\n";
  std::string section;
  for (const orva::TDeploymentKey& key : orva::DeploymentKeys()) {
    std::cout << "| " << (key.Section == section ? "" : "`[" + std::string(key.Section) + "]` ")
              << "| " << CodeKeys(key.Keys) << " | " << key.Default << " | " << key.Meaning
              << " |\n";
    section = key.Section;
  }
}

std::string Page(const std::string& prose, const std::string& date) {
  std::ostringstream out;
  out << ".TH ORVA\\-DEPLOYMENT.INI 5 \"" << date << "\" \"orva-install " << ORVA_VERSION
      << "\" \"File Formats\"\n"
      << ".SH NAME\n"
      << "orva\\-deployment.ini \\- deployment settings of orva\\-install and orva\\-installer\n"
      << ".SH SYNOPSIS\n"
      << ".B /etc/orva\\-installer/deployment.ini\n";
  const size_t closing = prose.find(".SH SEE ALSO");
  out << prose.substr(0, closing) << ".SH KEYS\n";
  std::string section;
  for (const orva::TDeploymentKey& key : orva::DeploymentKeys()) {
    if (key.Section != section) out << ".SS [" << key.Section << "]\n";
    section = key.Section;
    out << ".TP\n"
        << MarkdownToRoff(CodeKeys(key.Keys)) << "\n"
        << MarkdownToRoff(std::string(key.Meaning)) << ".\n"
        << "Default: " << (std::string(key.Default) == "—" ? "none" : MarkdownToRoff(key.Default))
        << ".\n";
  }
  if (closing != std::string::npos) out << prose.substr(closing);
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--markdown") == 0) {
    PrintMarkdown();
    return 0;
  }
  if (argc != 4) {
    std::fprintf(stderr,
                 "usage: orva-deployment-manual PROSE.roff OUTPUT DATE\n"
                 "       orva-deployment-manual --markdown\n");
    return 2;
  }
  std::ifstream proseFile(argv[1]);
  if (!proseFile) {
    std::fprintf(stderr, "orva-deployment-manual: cannot read %s\n", argv[1]);
    return 1;
  }
  std::ostringstream prose;
  prose << proseFile.rdbuf();
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << Page(prose.str(), argv[3]);
  out.close();
  if (!out) {
    std::fprintf(stderr, "orva-deployment-manual: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
