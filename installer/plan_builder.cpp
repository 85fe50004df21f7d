/*
 * Builds the install plan: one row per catalogue service and viewer, one for the log database when
 * it needs one, and one per selected index. Each row carries its module's state, read once through
 * TInstalledModules, and the action ActionOf takes from that state. OpenRootIfPresent and
 * InstalledMainModule read the install root for callers before any plan exists.
 */
#include "installer/plan_builder.h"

#include "core/error.h"
#include "installer/module_files.h"
#include "os/files.h"

namespace orva {

const char* ActionWord(TRowAction action) {
  switch (action) {
    case TRowAction::Install:
      return "install";
    case TRowAction::Update:
      return "update";
    case TRowAction::UpToDate:
      return "up to date";
    case TRowAction::AlreadyInstalled:
      return "already installed";
    case TRowAction::Kept:
      return "kept";
  }
  return "install";
}

TRowAction ActionOf(const TModuleState& state) {
  // Never finished by a run: installed afresh, whatever its file says.
  if (state.Incomplete) return TRowAction::Install;
  // Kept wins only over states that would otherwise get work. An Outdated module whose placed file
  // is kept shows Kept and gets no work, while ServiceFound and UpToDate keep their own actions.
  if (state.NeedsInstall() && state.Kept) return TRowAction::Kept;
  switch (state.Planned) {
    case TPlannedState::ServiceFound:
      return TRowAction::AlreadyInstalled;
    case TPlannedState::UpToDate:
      return TRowAction::UpToDate;
    case TPlannedState::Outdated:
      return TRowAction::Update;
    case TPlannedState::Missing:
      break;
  }
  return TRowAction::Install;
}

bool HasWork(TRowAction action) {
  return action == TRowAction::Install || action == TRowAction::Update;
}

bool TInstallPlan::Changes() const {
  for (const TPlanRow& row : Rows)
    if (HasWork(row.Action)) return true;
  return false;
}

TInstallPlan BuildPlan(const TMeta& meta, const std::vector<int32_t>& selection,
                       os::IOperatingSystem& system, const os::TRootFolder* root,
                       const record::TInstallRecord* record) {
  // Without the caller's record, the constructor reads it and may throw record::TRecordError when
  // the record is damaged.
  TInstalledModules installed = record != nullptr ? TInstalledModules(system, root, *record)
                                                  : TInstalledModules(system, root);
  TInstallPlan plan;
  plan.Rows.reserve(meta.Services.size() + meta.Viewers.size() + 1 + selection.size());
  auto add = [&](const TModuleInfo& module, bool logDatabase) {
    // The row points into `meta`, which must outlive the plan.
    TPlanRow row{&module, installed.StateOf(module), TRowAction::Install, logDatabase};
    row.Action = ActionOf(row.State);
    // Only rows with work are refused over a link, so an up-to-date module reached through a link
    // stays in the plan.
    if (HasWork(row.Action) && !row.State.Link.empty())
      throw Error(row.State.Link +
                  " is a symbolic link; a run never replaces a link under the install root");
    plan.Rows.push_back(std::move(row));
  };
  for (const TModuleInfo& service : meta.Services) add(service, false);
  for (const TModuleInfo& viewer : meta.Viewers) add(viewer, false);
  if (PresenceOf(root, kLogDatabaseName).Present)
    plan.LogDatabase = TLogDatabase::Present;
  else if (TrimText(meta.DataBase.url).empty())
    // Nothing to download for it: no row, rather than one a run never makes.
    plan.LogDatabase = TLogDatabase::None;
  else
    plan.LogDatabase = TLogDatabase::Install;
  if (plan.LogDatabase == TLogDatabase::Install) add(meta.DataBase, true);
  // at() throws std::out_of_range past the end, and a negative index, cast to size_t, lands there
  // too. A repeated index gives a repeated row.
  for (const int32_t index : selection) add(meta.Modules.at(static_cast<size_t>(index)), false);
  return plan;
}

std::shared_ptr<const os::TRootFolder> OpenRootIfPresent(const std::string& path) {
  if (!os::DirectoryExists(path)) return nullptr;
  return std::make_shared<const os::TRootFolder>(path);
}

int32_t InstalledMainModule(const TMeta& meta, const std::vector<int32_t>& mainModules,
                            const os::TRootFolder* root) {
  for (const int32_t index : mainModules) {
    // Bad indexes are skipped here rather than thrown on. The first present module in
    // `mainModules` order wins, and a null root finds none, giving -1.
    if (index < 0 || static_cast<size_t>(index) >= meta.Modules.size()) continue;
    if (PresenceOf(root, ModuleFileRelative(meta.Modules[static_cast<size_t>(index)])).Present)
      return index;
  }
  return -1;
}

}  // namespace orva
