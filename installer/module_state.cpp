#include "installer/module_state.h"

#include <utility>
#include <vector>

#include "catalogue/version.h"
#include "core/ascii.h"
#include "installer/module_files.h"
#include "os/files.h"

namespace orva {

bool KeepsExistingFile(const TModuleInfo& module, const std::string& installRoot) {
  if (module.overwrite) return false;
  const std::string saved = SavedFileNameOf(module.url);
  if (!IsPlainFileName(saved) || ascii::ToLower(os::ExtractFileExt(saved)) == ".zip") return false;
  return os::FileExists(os::JoinPath(installRoot, saved));
}

TInstalledModules::TInstalledModules(os::IOperatingSystem& system, std::string installRoot)
    : TInstalledModules(system, installRoot, record::TInstallRecord::ReadRoot(installRoot)) {}

TInstalledModules::TInstalledModules(os::IOperatingSystem& system, std::string installRoot,
                                     record::TInstallRecord record)
    : system_(system), installRoot_(std::move(installRoot)), record_(std::move(record)) {
  std::vector<std::string> names;
  system_.ServiceGetList("", os::SERVICE_WIN32, os::SERVICE_STATE_ALL, names);
  // Service names compare without regard to case on every platform.
  for (const std::string& name : names) services_.insert(ascii::ToLower(name));
}

TModuleState TInstalledModules::StateOf(const TModuleInfo& module) {
  TModuleState state;
  const std::string file = ModuleFileName(installRoot_, module);
  const bool present = !file.empty() && os::FileExists(file);
  if (present) state.InstalledVersion = FileVersion(file);
  if (!TrimText(module.checkWinService).empty() &&
      services_.count(ascii::ToLower(module.checkWinService)) > 0)
    state.Planned = TPlannedState::ServiceFound;
  else if (present && TVersion(module.version) == TVersion(state.InstalledVersion))
    state.Planned = TPlannedState::UpToDate;
  else if (present)
    state.Planned = TPlannedState::Outdated;
  else
    state.Planned = TPlannedState::Missing;
  // Never finished by a run: installed again, whatever its file says, and
  // never kept half-done.
  state.Incomplete = record_.Incomplete(module.name);
  if (state.Incomplete) state.Planned = present ? TPlannedState::Outdated : TPlannedState::Missing;
  state.Kept = state.NeedsInstall() && !state.Incomplete && KeepsExistingFile(module, installRoot_);
  return state;
}

std::string TInstalledModules::FileVersion(const std::string& file) {
  auto found = fileVersions_.find(file);
  if (found == fileVersions_.end())
    found = fileVersions_.emplace(file, system_.FileVersion(file)).first;
  return found->second;
}

}  // namespace orva
