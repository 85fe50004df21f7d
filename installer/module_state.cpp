#include "installer/module_state.h"

#include <sys/stat.h>

#include <utility>
#include <vector>

#include "catalogue/version.h"
#include "core/ascii.h"
#include "core/error.h"
#include "installer/module_files.h"
#include "os/files.h"

namespace orva {

TPresence PresenceOf(const os::TRootFolder* root, const std::string& relative) {
  if (root == nullptr || relative.empty()) return {};
  const auto entry = root->Stat(relative);
  if (!entry) return {};
  if (S_ISREG(entry->st_mode)) return {true, false};
  if (!S_ISLNK(entry->st_mode)) return {};
  // The platform's file-exists test follows a link: so does this one, only to
  // learn what is there. Nothing is ever written through it here.
  const auto target = root->StatTarget(relative);
  if (!target)
    throw Error(root->FullPath(relative) + " is a symbolic link whose target does not exist");
  if (!S_ISREG(target->st_mode))
    throw Error(root->FullPath(relative) + " is a symbolic link to something that is not a file");
  return {true, true};
}

std::string PlacedFileRelative(const TModuleInfo& module) {
  const std::string saved = SavedFileNameOf(module.url);
  if (TrimText(saved).empty() || !IsPlainFileName(saved) ||
      ascii::ToLower(os::ExtractFileExt(saved)) == ".zip")
    return {};
  return saved;
}

TInstalledModules::TInstalledModules(os::IOperatingSystem& system, const os::TRootFolder* root)
    : TInstalledModules(
          system, root,
          root != nullptr ? record::TInstallRecord::Read(*root) : record::TInstallRecord()) {}

TInstalledModules::TInstalledModules(os::IOperatingSystem& system, const os::TRootFolder* root,
                                     record::TInstallRecord record)
    : system_(system), root_(root), record_(std::move(record)) {
  std::vector<std::string> names;
  system_.ServiceGetList("", os::SERVICE_WIN32, os::SERVICE_STATE_ALL, names);
  // Service names compare without regard to case on every platform.
  for (const std::string& name : names) services_.insert(ascii::ToLower(name));
}

bool TInstalledModules::ServiceExists(const std::string& name) const {
  return !TrimText(name).empty() && services_.count(ascii::ToLower(name)) > 0;
}

bool TInstalledModules::FilePresent(const TModuleInfo& module) const {
  return PresenceOf(root_, ModuleFileRelative(module)).Present;
}

TModuleState TInstalledModules::StateOf(const TModuleInfo& module) {
  TModuleState state;
  const std::string relative = ModuleFileRelative(module);
  const TPresence file = PresenceOf(root_, relative);
  if (file.Present) state.InstalledVersion = FileVersion(relative);
  // The rules in the order they decide: the first that holds wins, and the
  // record's word on an unfinished module overrides the file's.
  if (ServiceExists(module.checkWinService))
    state.Planned = TPlannedState::ServiceFound;
  else if (!file.Present)
    state.Planned = TPlannedState::Missing;
  else if (TVersion(module.version) == TVersion(state.InstalledVersion))
    state.Planned = TPlannedState::UpToDate;
  else
    state.Planned = TPlannedState::Outdated;
  // Never finished by a run: installed again, whatever its file says, and
  // never kept half-done.
  state.Incomplete = record_.Incomplete(module.name);
  if (state.Incomplete)
    state.Planned = file.Present ? TPlannedState::Outdated : TPlannedState::Missing;

  // A plain file whose `overwrite` is off stays as it is once it is there.
  const std::string placed = module.overwrite ? std::string() : PlacedFileRelative(module);
  const TPresence kept = PresenceOf(root_, placed);
  state.Kept = state.NeedsInstall() && !state.Incomplete && kept.Present;
  if (state.Kept) state.KeptVersion = FileVersion(placed);
  const std::string replaced = module.overwrite ? PlacedFileRelative(module) : std::string();
  if (file.Link)
    state.Link = root_->FullPath(relative);
  else if (kept.Link)
    state.Link = root_->FullPath(placed);
  else if (PresenceOf(root_, replaced).Link)
    state.Link = root_->FullPath(replaced);
  return state;
}

std::string TInstalledModules::FileVersion(const std::string& relative) {
  auto found = fileVersions_.find(relative);
  if (found == fileVersions_.end())
    found = fileVersions_.emplace(relative, system_.FileVersion(root_->FullPath(relative))).first;
  return found->second;
}

}  // namespace orva
