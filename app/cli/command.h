// How orva-install's subcommands plug into the front end. Each subcommand
// lives in its own file with one Add...Command function that declares the
// subcommand and its options on the CLI11 app and registers the action to run
// when the user chose it. Options are bound to state the action owns, so
// nothing is global.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <string>
#include <vector>

namespace orva::cli {

// Runs a parsed subcommand and gives the process's exit status
// (app/cli/exit_codes.h). Failures are reported by the action itself.
using TCommandAction = std::function<int()>;

struct TCommand {
  CLI::App* Sub = nullptr;
  TCommandAction Action;
};

using TCommands = std::vector<TCommand>;

// Refuses an option given as the empty text: "--deployment ''" would
// otherwise mean "not given" and quietly fall back to the default.
inline CLI::Validator NotEmpty() {
  return CLI::Validator(
      [](std::string& value) { return value.empty() ? std::string("must not be empty") : ""; }, "",
      "not empty");
}

// --deployment FILE, which every subcommand that reads the deployment takes.
inline void AddDeploymentOption(CLI::App& sub, std::string& Deployment) {
  sub.add_option("--deployment", Deployment,
                 "Deployment settings file (default: $ORVA_DEPLOYMENT, else "
                 "/etc/orva-installer/deployment.ini)")
      ->option_text("FILE")
      ->check(NotEmpty());
}

// The options of every subcommand that reads a mirror's catalogue:
// --deployment FILE and the required --mirror MIRROR.
inline void AddDeploymentAndMirrorOptions(CLI::App& sub, std::string& Deployment,
                                          std::string& Mirror) {
  AddDeploymentOption(sub, Deployment);
  sub.add_option("--mirror", Mirror,
                 "\"working\" or \"development\" (the deployment's mirrors), a mirror's base "
                 "URL, or an offline layout folder made by `orva-install mirror pull`")
      ->option_text("MIRROR")
      ->required()
      ->check(NotEmpty());
}

// The "mirror" group, which holds the subcommands for mirror maintainers and
// offline copies; created by the first subcommand that asks for it.
inline CLI::App& MirrorGroup(CLI::App& app) {
  for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; }))
    if (sub->get_name() == "mirror") return *sub;
  CLI::App* group = app.add_subcommand(
      "mirror", "Tools for mirrors: build and sign a catalogue, pull an offline layout");
  group->require_subcommand(1);
  return *group;
}

}  // namespace orva::cli
