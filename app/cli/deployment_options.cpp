#include "app/cli/deployment_options.h"

#include <algorithm>
#include <cctype>

#include "api/url_mask.h"
#include "catalogue/error.h"
#include "installer/deployment_checks.h"

namespace orva::cli {
namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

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
  const std::string name = Lower(choice);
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

std::string RedactUrl(const std::string& text) { return api::MaskUrlCredentials(text); }

}  // namespace orva::cli
