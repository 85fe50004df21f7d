#include "app/cli/deployment_options.h"

#include "api/url_mask.h"
#include "core/ascii.h"
#include "core/error.h"
#include "installer/deployment_checks.h"

namespace orva::cli {

TDeploymentSettings LoadDeployment(const std::string& deploymentOption,
                                   std::vector<std::string>& warnings) {
  const std::string path = deploymentOption.empty() ? DeploymentSettingsPath() : deploymentOption;
  TDeploymentSettings settings;
  try {
    settings = LoadChosenDeploymentSettings(deploymentOption);
  } catch (const Error& e) {
    throw UsageError(e.what());
  }
  if (auto warning = DeploymentFileWarning(settings, path)) warnings.push_back(*warning);
  ApplyDeploymentSettings(settings);
  return settings;
}

std::string ResolveMirror(const std::string& choice, const TDeploymentSettings& settings) {
  const std::string name = ascii::ToLower(choice);
  if (name == "working" || name == "development") {
    const bool working = name == "working";
    const std::string& url = working ? settings.WorkingMirror : settings.DevelopmentMirror;
    if (url.empty())
      throw UsageError("The deployment settings name no " + name + " mirror ([Mirrors] " +
                       (working ? "Working" : "Development") + "=)");
    return url;
  }
  if (name.rfind("http://", 0) != 0 && name.rfind("https://", 0) != 0)
    throw UsageError(
        "--mirror must be \"working\", \"development\" or an http:// or https:// "
        "URL, not \"" +
        RedactUrl(choice) + "\"");
  return choice;
}

void NoteUnverifiedCatalogue(const TDeploymentSettings& settings, FILE* err) {
  if (settings.Security.Key) return;
  std::fprintf(err, "orva-install: %s\n", kUnverifiedCatalogueNote);
  std::fflush(err);
}

std::string RedactUrl(const std::string& text) { return api::MaskUrlCredentials(text); }

}  // namespace orva::cli
