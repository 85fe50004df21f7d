// What the install root and the service manager hold of a module, and what a
// plan does with it. The one rule behind both the progress table's plan
// (TInstallManager::Prepare) and the module listings of the front ends: a
// module whose `checkWinService` service exists, or whose installed file
// carries the catalogue's version, is left alone; any other gets work, which
// for a plain file with `overwrite` off that is already there means the file
// is kept as it is. A module whose last entry in the record of installed
// modules (record/install_record.h) is "begun" was never finished and always
// gets work; one without an entry is judged by its version alone.
#pragma once

#include <map>
#include <set>
#include <string>

#include "catalogue/module_info.h"
#include "installer/record/install_record.h"
#include "os/os_layer.h"

namespace orva {

enum class TPlannedState {
  ServiceFound,  // its `checkWinService` service exists: "(Already installed)"
  UpToDate,      // its installed file carries the catalogue's version: "(Already to date)"
  Outdated,      // its installed file carries another version, or none: installed again
  Missing,       // no installed file: installed
};

struct TModuleState {
  TPlannedState Planned = TPlannedState::Missing;
  std::string InstalledVersion;  // the installed file's version; empty without one
  // The module gets work, yet the run keeps the file already placed under its
  // download's name (a plain file, `overwrite` off): it is never updated.
  bool Kept = false;
  // The record says a run began the module and never finished it.
  bool Incomplete = false;

  bool NeedsInstall() const {
    return Planned == TPlannedState::Outdated || Planned == TPlannedState::Missing;
  }
};

// True when a run would leave the module's existing placed file as it is: a
// plain file (not an archive) whose `overwrite` is off, already present
// under the root under its saved name.
bool KeepsExistingFile(const TModuleInfo& module, const std::string& installRoot);

// One reading of the system for a whole plan: the service list is read once,
// at construction, and each installed file's version at most once. Not
// thread-safe; use it on one thread and drop it with the plan.
class TInstalledModules {
 public:
  // Reads the root's record of installed modules; throws record::TRecordError
  // when it is damaged.
  TInstalledModules(os::IOperatingSystem& system, std::string installRoot);
  // With the record as the caller read it.
  TInstalledModules(os::IOperatingSystem& system, std::string installRoot,
                    record::TInstallRecord record);

  TModuleState StateOf(const TModuleInfo& module);

 private:
  std::string FileVersion(const std::string& file);

  os::IOperatingSystem& system_;
  std::string installRoot_;
  record::TInstallRecord record_;
  std::set<std::string> services_;                   // lower-cased names
  std::map<std::string, std::string> fileVersions_;  // by file name
};

}  // namespace orva
