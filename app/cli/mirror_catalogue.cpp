/*
 * Gives every catalogue-based subcommand the same first steps. FetchCatalogue loads the
 * deployment, picks the mirror and loads that mirror's catalogue, reporting each retry through
 * RetryPrinter, then keeps the module names.
 */
#include "app/cli/mirror_catalogue.h"

#include <exception>
#include <vector>

#include "api/rest_request.h"
#include "app/cli/deployment_options.h"
#include "app/cli/exit_codes.h"
#include "app/cli/module_names_cache.h"
#include "catalogue/meta_manager.h"
#include "installer/catalogue_source.h"
#include "installer/engine_session.h"
#include "installer/install_manager.h"

namespace orva::cli {

TCatalogueRetryEvent RetryPrinter(FILE* err) {
  // The reason is redacted as well as the address, since it may quote one; the flush shows each
  // notice at once.
  return [err](const TCatalogueRetry& retry) {
    std::fprintf(err, "orva-install: %s: %s; %s\n", RedactUrl(retry.Address).c_str(),
                 RedactUrl(retry.Reason).c_str(), AttemptText(retry).c_str());
    std::fflush(err);
  };
}

int FetchCatalogue(const std::string& deploymentOption, const std::string& mirrorChoice, FILE* err,
                   TMeta& meta) {
  std::string mirror;
  TDeploymentSettings settings;
  try {
    api::GlobalInit();
    std::vector<std::string> warnings;
    settings = LoadDeployment(deploymentOption, warnings);
    // Warnings are printed before the mirror is resolved, so they show even when resolving fails.
    for (const std::string& warning : warnings)
      std::fprintf(err, "orva-install: %s\n", warning.c_str());
    mirror = ResolveMirror(mirrorChoice, settings);
  } catch (const std::exception& e) {
    std::fprintf(err, "orva-install: %s\n", e.what());
    return kExitUsage;
  }
  // Failures from here on concern the catalogue, not the options, and give kExitCatalogue. Their
  // messages are redacted because they may carry the mirror's address.
  try {
    NoteUnverifiedCatalogue(settings, err);
    const TCatalogueLoader loader(
        CatalogueLoadSettings(settings, TInstallManager::Session().HttpClient()));
    meta = loader.Load(TCatalogueLocation::OfMirror(mirror), {}, RetryPrinter(err)).Meta;
  } catch (const std::exception& e) {
    std::fprintf(err, "orva-install: %s\n", RedactUrl(e.what()).c_str());
    return kExitCatalogue;
  }
  // Reached only after a successful load.
  KeepModuleNames(ModuleNamesFile(settings, deploymentOption), meta, err);
  return kExitSuccess;
}

}  // namespace orva::cli
