/*
 * Turns the options the subcommands share into settings and a mirror location, and rethrows loader
 * errors as UsageError. LoadDeployment loads the settings, collects warnings and then applies the
 * settings to the engine. ResolveMirror tries the two mirror names, then an offline folder through
 * LocalMirror, then the URL checks.
 */
#include "app/cli/deployment_options.h"

#include <filesystem>

#include "api/url_mask.h"
#include "core/ascii.h"
#include "core/error.h"
#include "installer/catalogue_source.h"
#include "installer/deployment_checks.h"
#include "installer/layout/layout_index.h"

namespace orva::cli {

TDeploymentSettings LoadDeployment(const std::string& deploymentOption,
                                   std::vector<std::string>& warnings) {
  // Used only to name the file in warnings.
  const std::string path = deploymentOption.empty() ? DeploymentSettingsPath() : deploymentOption;
  TDeploymentSettings settings;
  try {
    settings = LoadChosenDeploymentSettings(deploymentOption);
  } catch (const Error& e) {
    throw UsageError(e.what());
  }
  for (std::string& warning : DeploymentWarnings(settings, path))
    warnings.push_back(std::move(warning));
  // Applied only after the file loaded without error, along with "orva-install/" and the version.
  ApplyDeploymentSettings(settings, std::string("orva-install/") + ORVA_VERSION);
  return settings;
}

std::string ResolveMirror(const std::string& choice, const TDeploymentSettings& settings) {
  // Lower-cased only to match the two names; e.g. "Working" picks WorkingMirror, while a URL or
  // folder is returned as given.
  const std::string name = ascii::ToLower(choice);
  if (name == "working" || name == "development") {
    const bool working = name == "working";
    const std::string& url = working ? settings.WorkingMirror : settings.DevelopmentMirror;
    if (url.empty())
      throw UsageError("The deployment settings name no " + name + " mirror ([Mirrors] " +
                       (working ? "Working" : "Development") + "=)");
    return url;
  }
  if (std::string folder = LocalMirror(choice); !folder.empty()) return folder;
  // A folder that holds no layout was refused above; one that does not exist
  // is no mirror either.
  const std::optional<std::string> problem = MirrorProblem(choice);
  // A choice that MirrorProblem finds nothing wrong with and that IsLocalMirror rejects is
  // returned unchanged.
  if (!problem && !IsLocalMirror(choice)) return choice;
  // MirrorProblem's own message is used only for something with "://"; anything else gets the
  // general message, with URL credentials masked.
  if (problem && name.find("://") != std::string::npos) throw UsageError("--mirror " + *problem);
  throw UsageError(
      "--mirror must be \"working\", \"development\", an http:// or https:// URL or an "
      "offline layout folder, not \"" +
      RedactUrl(choice) + "\"");
}

std::string LocalMirror(const std::string& choice) {
  std::error_code ec;
  // A "://" marks an address even when a folder of that name exists; a failed directory check
  // counts as no folder.
  if (choice.find("://") != std::string::npos || !std::filesystem::is_directory(choice, ec))
    return {};
  const std::string folder = std::filesystem::absolute(choice, ec).lexically_normal().string();
  // An existing folder without a layout index is an error instead of falling through to the URL
  // checks.
  if (ec || !layout::IsLayoutFolder(folder))
    throw UsageError("The folder " + choice + " is not an offline layout (no " +
                     layout::kIndexName + "; `orva-install mirror pull` makes one)");
  return folder;
}

void NoteUnverifiedCatalogue(const TDeploymentSettings& settings, FILE* err) {
  if (settings.Security.Key) return;
  std::fprintf(err, "orva-install: %s\n", kUnverifiedCatalogueNote);
  std::fflush(err);
}

std::string RedactUrl(const std::string& text) { return api::MaskUrlCredentials(text); }

}  // namespace orva::cli
