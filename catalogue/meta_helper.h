// TMetaHelper: the operations that walk a catalogue's selectable modules and
// fill the module pickers. A view over a TMeta (in this program, Meta); it
// holds no data of its own. Only Modules is ever visited, and hidden entries
// are skipped without renumbering. Fillers rebuild their picker from scratch.
#pragma once

#include <functional>

#include "catalogue/module_info.h"
#include "catalogue/module_pickers.h"

namespace orva {

// I: the entry's position in Modules, from 0; Info: its address.
using TEnumModules = std::function<void(int I, PModuleInfo Info)>;

class TMetaHelper {
 public:
  explicit TMetaHelper(const TMeta& meta) : meta_(meta) {}

  // Calls Enum for every entry of Modules that is not hidden, in order. An
  // empty Enum does nothing; exceptions from Enum pass through.
  void EnumerateModules(const TEnumModules& Enum) const;
  // The main modules (isMain): description, value and tag = position.
  void GetMainModules(IMainModulePicker& List) const;
  // The other modules: text = description, tag = position; a required one is
  // ticked and disabled, the rest unticked and enabled.
  void GetModules(IModuleCheckList& List) const;

 private:
  const TMeta& meta_;
};

}  // namespace orva
