// What the install root and the service manager hold of a module: the one
// reading of the machine behind every plan (TInstallRun's rows, `plan`,
// `list`, the wizard's main-module detection). A module whose
// `checkWinService` service exists, or whose installed file carries the
// catalogue's version, is left alone; any other gets work, which for a plain
// file with `overwrite` off that is already there means the file is kept as
// it is.
//
// Every presence test goes through PresenceOf, beneath the opened root: a
// symbolic link to a file counts as present, a dangling one (or one to a
// folder) is an error that names it.
//
// A module whose last entry in the record of installed modules
// (record/install_record.h) is "begun" was never finished and always gets
// work; one without an entry is judged by its version alone.
//
// Not thread-safe; use a TInstalledModules on one thread and drop it with
// the plan.
#pragma once

#include <map>
#include <set>
#include <string>

#include "catalogue/module_info.h"
#include "installer/record/install_record.h"
#include "os/os_layer.h"
#include "os/root_folder.h"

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
  std::string KeptVersion;  // the kept file's version; empty without one
  // The full path of a symbolic link (to something that exists) in the place
  // of the installed file or of the file placed under the download's name;
  // empty when there is none.
  std::string Link;
  // The record says a run began the module and never finished it.
  bool Incomplete = false;

  bool NeedsInstall() const {
    return Planned == TPlannedState::Outdated || Planned == TPlannedState::Missing;
  }
};

struct TPresence {
  bool Present = false;
  bool Link = false;  // present as a symbolic link
};

// Whether a file is at `relative` under the root: a regular file, or a
// symbolic link whose target is one. Nothing (no root, an empty name, no
// entry, a folder) is absent. Throws orva::Error naming the link for a
// dangling link and for a link to anything but a file.
TPresence PresenceOf(const os::TRootFolder* root, const std::string& relative);

// The name under the root where a run places the module's download itself
// (plain files, not archives): its saved name, or "" when it has none.
std::string PlacedFileRelative(const TModuleInfo& module);

// One reading of the system for a whole plan: the service list is read once,
// at construction, and each installed file's version at most once. `root` is
// null when the install root does not exist yet: nothing is installed.
class TInstalledModules {
 public:
  // Reads the root's record of installed modules; throws record::TRecordError
  // when it is damaged.
  TInstalledModules(os::IOperatingSystem& system, const os::TRootFolder* root);
  // With the record as the caller read it.
  TInstalledModules(os::IOperatingSystem& system, const os::TRootFolder* root,
                    record::TInstallRecord record);

  TModuleState StateOf(const TModuleInfo& module);
  // Whether the module's installed file is there (PresenceOf).
  bool FilePresent(const TModuleInfo& module) const;

 private:
  std::string FileVersion(const std::string& relative);
  bool ServiceExists(const std::string& name) const;

  os::IOperatingSystem& system_;
  const os::TRootFolder* root_;
  record::TInstallRecord record_;
  std::set<std::string> services_;                   // lower-cased names
  std::map<std::string, std::string> fileVersions_;  // by relative name
};

}  // namespace orva
