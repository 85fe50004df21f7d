#include "app/cli/mirror_catalogue.h"

#include <exception>
#include <vector>

#include "api/rest_request.h"
#include "app/cli/deployment_options.h"
#include "app/cli/exit_codes.h"
#include "catalogue/meta_manager.h"
#include "installer/catalogue_state.h"
#include "installer/install_manager.h"

namespace orva::cli {

int FetchCatalogue(const std::string& deploymentOption, const std::string& mirrorChoice, FILE* err,
                   TMeta& meta) {
  std::string mirror;
  TDeploymentSettings settings;
  try {
    api::GlobalInit();
    std::vector<std::string> warnings;
    settings = LoadDeployment(deploymentOption, warnings);
    for (const std::string& warning : warnings)
      std::fprintf(err, "orva-install: %s\n", warning.c_str());
    mirror = ResolveMirror(mirrorChoice, settings);
  } catch (const std::exception& e) {
    std::fprintf(err, "orva-install: %s\n", e.what());
    return kExitUsage;
  }
  try {
    NoteUnverifiedCatalogue(settings, err);
    meta = LoadMirrorCatalogue(mirror, settings.Security, TInstallManager::InstallRoot()).Meta;
  } catch (const std::exception& e) {
    std::fprintf(err, "orva-install: %s\n", RedactUrl(e.what()).c_str());
    return kExitCatalogue;
  }
  return kExitSuccess;
}

}  // namespace orva::cli
