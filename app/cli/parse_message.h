// Command-line mistakes in the administrator's words. CLI11 names its errors
// after its own classes ("RequiredError", "ExcludesError") and words some of
// them for programmers ("--mirror: 1 required TEXT missing"); both programs
// print what PlainParseMessage makes of an error instead, followed by the
// usage of the command it concerns.
#pragma once

#include <CLI/CLI.hpp>
#include <regex>
#include <string>

namespace orva::cli {

inline std::string PlainParseMessage(const CLI::Error& e) {
  const std::string what = e.what();
  std::smatch m;
  if (what == "A subcommand is required") return "a subcommand is required";
  if (std::regex_match(what, m, std::regex(R"((\S+): \d+ required \S+ missing)")))
    return m[1].str() + " needs a value";
  if (std::regex_match(what, m, std::regex(R"((\S+) excludes (\S+))")))
    return m[1].str() + " and " + m[2].str() + " cannot be used together";
  if (std::regex_match(
          what, m,
          std::regex(R"((?:\S+: )?The following arguments? (?:was|were) not expected: (.*))")))
    return "not an option or argument of this command: " + m[1].str();
  return what;
}

// A failure_message for CLI::App: "<program>: <message>", then the usage.
inline auto PlainFailureMessage(const std::string& program) {
  return [program](const CLI::App* app, const CLI::Error& e) {
    return program + ": " + PlainParseMessage(e) + "\n\n" + app->help();
  };
}

}  // namespace orva::cli
