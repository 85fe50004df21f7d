// The one plan builder. Every front end that shows, lists or runs a plan
// builds it here, so the row order, the log-database rule and every
// module-state rule exist once: a run's rows (TInstallRun::Plan), `plan`,
// `list` and the wizard's main-module detection.
//
// Rows, in order: every catalogue service, every viewer, the log database
// when "Log.fdb" is not there and the catalogue has an address for it, then
// the selection. Each row carries what the machine holds of its module and
// the action a run takes on it. Building reads the install root (beneath the
// opened folder, links never followed to write) and the service list once;
// it creates, changes and starts nothing.
//
// Not thread-safe: build on one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/module_info.h"
#include "installer/module_state.h"
#include "os/os_layer.h"
#include "os/root_folder.h"

namespace orva {

// The log database's file under the install root.
inline constexpr const char* kLogDatabaseName = "Log.fdb";

enum class TRowAction {
  Install,           // no installed file: a run installs it
  Update,            // the installed file carries another version: a run replaces it
  UpToDate,          // the installed file carries the catalogue's version
  AlreadyInstalled,  // its `checkWinService` service exists
  Kept,              // a plain file already there with `overwrite` off: left as it is
};

// The action's word for `plan` and `list`.
const char* ActionWord(TRowAction action);
// What a run does with a module in this state.
TRowAction ActionOf(const TModuleState& state);
// Whether a run changes the machine for a row with this action: only rows
// that install or update get work (a thread, a download, stopped services).
bool HasWork(TRowAction action);

struct TPlanRow {
  PModuleInfo Module = nullptr;
  TModuleState State;
  TRowAction Action = TRowAction::Install;
  bool LogDatabase = false;  // the catalogue's log database entry
};

enum class TLogDatabase {
  Present,  // "Log.fdb" is there (a link to something that exists counts)
  Install,  // missing: the plan has its row
  None,     // missing, and the catalogue has no address for it: no row
};

struct TInstallPlan {
  std::vector<TPlanRow> Rows;
  TLogDatabase LogDatabase = TLogDatabase::Present;

  // Whether any row has work: a run of this plan changes the machine.
  bool Changes() const;
};

// `selection` holds indexes into meta.Modules, as given to
// TInstallManager::AddDownloadItem; `root` is null when the install root does
// not exist yet. Throws std::out_of_range for an index outside the catalogue,
// and orva::Error naming the link for a dangling symbolic link where a file
// is looked for, and for a link that a run would have to replace: nothing is
// ever replaced over or through a link.
// `record` is the root's record of installed modules as the caller read it;
// null: read here.
TInstallPlan BuildPlan(const TMeta& meta, const std::vector<int32_t>& selection,
                       os::IOperatingSystem& system, const os::TRootFolder* root,
                       const record::TInstallRecord* record = nullptr);

// The install root opened for reading, or null when no folder is there yet
// (a plan of a fresh root). Throws orva::Error when it is there but cannot
// be opened.
std::shared_ptr<const os::TRootFolder> OpenRootIfPresent(const std::string& path);

// The first of `mainModules` (indexes into meta.Modules) whose installed file
// is there, or -1: the main module a root already holds.
int32_t InstalledMainModule(const TMeta& meta, const std::vector<int32_t>& mainModules,
                            const os::TRootFolder* root);

}  // namespace orva
