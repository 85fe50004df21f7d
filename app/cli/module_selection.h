// The selectable modules of a catalogue as the wizard's pickers list them, and
// the resolution of module names given on the command line into the engine's
// selection: main module first, then the optional-module list in its order,
// required ones always included.
#pragma once

#include <string>
#include <vector>

#include "catalogue/module_info.h"

namespace orva::cli {

struct TSelectableModule {
  int Index = 0;  // position in TMeta::Modules
  PModuleInfo Info = nullptr;
  bool IsMain = false;
  bool Required = false;  // ticked and locked in the optional-module list
};

// Main modules first, then the optional ones, each in picker order.
std::vector<TSelectableModule> SelectableModules(const TMeta& meta);

// Indexes for TInstallManager::AddDownloadItem. Names are the catalogue's
// `name`; an exact match wins, else letter case is ignored. Throws UsageError
// naming a module that is unknown (with the nearest name when one is close),
// hidden, or of the wrong kind (a main module given with --module or
// the reverse), and when `mainName` differs from the main module already
// installed under `root`.
std::vector<int> ResolveSelection(const TMeta& meta, const std::string& root,
                                  const std::string& mainName,
                                  const std::vector<std::string>& optionalNames);

}  // namespace orva::cli
