// What `verify` finds: each module of the record of installed modules
// compared with the machine as it is now. A recorded file may be missing, no
// longer a regular file, carry other bytes (its size or SHA-256 differs) or
// another mode; a recorded service may be missing or not running; a module
// whose last entry is "begun" was never finished. Reads the files it checks
// (beneath the root, never through a link) and asks the service manager;
// changes nothing. Any thread; one check at a time per OS layer.
#pragma once

#include <string>
#include <vector>

#include "installer/record/install_record.h"
#include "os/os_layer.h"
#include "os/root_folder.h"

namespace orva::record {

struct TDrift {
  std::string File;     // relative to the root; empty for a service
  std::string Service;  // empty for a file
  // "missing", "not a file", "changed digest", "changed mode", "service
  // missing" or "not running".
  std::string Problem;
};

struct TModuleCheck {
  const TModuleRecord* Module = nullptr;  // into the record checked
  std::vector<TDrift> Drift;

  bool Clean() const { return !Module->Incomplete() && Drift.empty(); }
};

// Every module of `record`, in the record's order.
std::vector<TModuleCheck> CheckRecord(const TInstallRecord& record, const os::TRootFolder& root,
                                      os::IOperatingSystem& system);

}  // namespace orva::record
