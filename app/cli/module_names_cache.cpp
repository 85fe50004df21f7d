/*
 * Finds where the shell's completion list of module names lives and rewrites it from a catalogue.
 * ModuleNamesFile chooses the path, and an empty path means no list is kept. KeepModuleNames then
 * writes the catalogue's visible module names there, one per line, but only when this user can
 * write the folder; any write failure becomes a warning on `err`.
 */
#include "app/cli/module_names_cache.h"

#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <filesystem>

#include "os/files.h"

namespace orva::cli {

std::string ModuleNamesFile(const TDeploymentSettings& settings,
                            const std::string& deploymentOption) {
  if (settings.ModuleNamesFile) return *settings.ModuleNamesFile;
  const char* env = std::getenv("ORVA_DEPLOYMENT");
  // Any explicit deployment, whether by option or by a non-empty $ORVA_DEPLOYMENT, leaves no file;
  // a variable that is set but empty counts as unset.
  if (!deploymentOption.empty() || (env != nullptr && *env != '\0')) return "";
#ifdef _WIN32
  return "";
#else
  return "/var/lib/orva/module-names";
#endif
}

void KeepModuleNames(const std::string& file, const TMeta& meta, FILE* err) {
  if (file.empty()) return;
  const std::filesystem::path folder = std::filesystem::path(file).parent_path();
  // Not this user's to keep (or no package installed to keep it): no word.
  if (::access(folder.empty() ? "." : folder.c_str(), W_OK) != 0) return;
  // Each name is followed by a newline, so a catalogue with no visible module writes an empty
  // file.
  std::string names;
  for (const TModuleInfo& module : meta.Modules)
    if (!module.hidden && !module.name.empty()) names += module.name + "\n";
  try {
    os::WriteFileReplacing(file, names, 0644);
  } catch (const std::exception& e) {
    std::fprintf(err, "orva-install: warning: the module names for completion were not kept: %s\n",
                 e.what());
  }
}

}  // namespace orva::cli
