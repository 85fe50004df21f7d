#include "app/cli/catalogue_command.h"

#include <cstdio>
#include <memory>
#include <string>

#include "api/rest_request.h"
#include "app/cli/deployment_options.h"
#include "app/cli/exit_codes.h"
#include "catalogue/meta_json.h"
#include "catalogue/meta_manager.h"
#include "core/error.h"

namespace orva::cli {

namespace {

struct TCatalogueOptions {
  std::string File;
  std::string Mirror;
  std::string Deployment;
  bool FromMirror = false;
};

// The one place that decides where the catalogue comes from. `mirror` is the
// resolved base URL when the catalogue comes from a mirror.
TMeta ReadCatalogue(const TCatalogueOptions& options, const std::string& mirror) {
  if (options.FromMirror) return TMetaManager::GetMeta(mirror);
  return TMetaManager::GetMetaFromFile(options.File);
}

int RunCatalogue(const TCatalogueOptions& options) {
  std::string mirror;
  if (options.FromMirror) {
    // A mirror is fetched as list and run fetch it: with the deployment's
    // CA file and time limits, and its two mirrors by name.
    try {
      api::GlobalInit();
      std::vector<std::string> warnings;
      mirror = ResolveMirror(options.Mirror, LoadDeployment(options.Deployment, warnings));
      for (const std::string& warning : warnings)
        std::fprintf(stderr, "orva-install: %s\n", warning.c_str());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "orva-install: %s\n", e.what());
      return kExitUsage;
    }
  }
  try {
    std::string text = AsJSON(ReadCatalogue(options, mirror));
    text += '\n';
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
        std::fflush(stdout) != 0) {
      throw Error("Cannot write to standard output");
    }
    return kExitSuccess;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", RedactUrl(e.what()).c_str());
    return kExitCatalogue;
  }
}

}  // namespace

void AddCatalogueCommand(CLI::App& app, TCommands& commands) {
  auto options = std::make_shared<TCatalogueOptions>();
  CLI::App* sub = app.add_subcommand(
      "catalogue", "Read a catalogue file and print it as one line of compact JSON");
  CLI::Option* file =
      sub->add_option("FILE", options->File, "Catalogue file (meta.json)")->option_text("");
  CLI::Option* mirror =
      sub->add_option("--mirror", options->Mirror,
                      "Fetch the catalogue from a mirror instead: \"working\" or \"development\" "
                      "(the deployment's mirrors), or a base URL (URL/download/orvadll/meta.json)")
          ->option_text("MIRROR");
  CLI::Option* deployment =
      sub->add_option("--deployment", options->Deployment,
                      "Deployment settings file for --mirror: its mirrors, CA file and time "
                      "limits (default: $ORVA_DEPLOYMENT, else /etc/orva-installer/deployment.ini)")
          ->option_text("FILE")
          ->check(NotEmpty());
  file->excludes(mirror);
  deployment->needs(mirror);
  sub->require_option(1, 2);
  commands.push_back({sub, [options, mirror] {
                        options->FromMirror = mirror->count() > 0;
                        return RunCatalogue(*options);
                      }});
}

}  // namespace orva::cli
