// What a catalogue says that a run will trip on although the catalogue reads
// well: addresses the HTTP client refuses, checksums that can never match,
// names that name no file under the root, downloads saved under another name
// than the one the version check looks for, modules no selection can reach,
// flags that never act. Each warning names the module by its place in the
// document and its `name`. Pure: reads nothing but the catalogue.
#pragma once

#include <string>
#include <vector>

#include "catalogue/module_info.h"

namespace orva {

struct TCatalogueWarning {
  std::string Module;   // "modules[2] \"Charts\"": list, position and name
  std::string Problem;  // what is wrong and what a run does with it
};

// The warnings in document order (emptyDB, installer, services, viewers,
// modules), a module's warnings in the order of the rules.
std::vector<TCatalogueWarning> LintCatalogue(const TMeta& meta);

}  // namespace orva
