#include "app/cli/catalogue_command.h"

#include <cstdio>
#include <memory>
#include <string>

#include "app/cli/exit_codes.h"
#include "catalogue/error.h"
#include "catalogue/meta_json.h"
#include "catalogue/meta_manager.h"

namespace orva::cli {

namespace {

struct TCatalogueOptions {
  std::string File;
  std::string Mirror;
  bool FromMirror = false;
};

// The one place that decides where the catalogue comes from; further sources
// (a mirror) become options of the subcommand and branches here.
TMeta ReadCatalogue(const TCatalogueOptions& options) {
  if (options.FromMirror) return TMetaManager::GetMeta(options.Mirror);
  return TMetaManager::GetMetaFromFile(options.File);
}

int RunCatalogue(const TCatalogueOptions& options) {
  try {
    std::string text = AsJSON(ReadCatalogue(options));
    text += '\n';
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
        std::fflush(stdout) != 0) {
      throw Error("Cannot write to standard output");
    }
    return kExitSuccess;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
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
      sub->add_option(
             "--mirror", options->Mirror,
             "Fetch the catalogue from this mirror instead (URL/download/orvadll/meta.json)")
          ->option_text("URL");
  file->excludes(mirror);
  sub->require_option(1);
  commands.push_back({sub, [options, mirror] {
                        options->FromMirror = mirror->count() > 0;
                        return RunCatalogue(*options);
                      }});
}

}  // namespace orva::cli
