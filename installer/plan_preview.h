// What a run would do, worked out without doing any of it: the rows
// TInstallManager::Prepare makes for a selection, in the same order (every
// service, every viewer, the log database entry when "Log.fdb" is missing,
// then the chosen modules), each with the state the module is in. Reads the
// install root and the service list; creates, changes and starts nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/module_info.h"
#include "installer/module_state.h"
#include "os/os_layer.h"

namespace orva {

struct TPlannedRow {
  PModuleInfo Module = nullptr;
  TModuleState State;
};

struct TPlanPreview {
  std::vector<TPlannedRow> Rows;
  bool LogDatabasePresent = false;  // "Log.fdb" exists under the root
};

// `selection` holds indexes into meta.Modules, as given to
// TInstallManager::AddDownloadItem. Throws std::out_of_range for an index
// outside the catalogue.
TPlanPreview PreviewPlan(const TMeta& meta, const std::vector<int32_t>& selection,
                         os::IOperatingSystem& system, const std::string& installRoot);

}  // namespace orva
