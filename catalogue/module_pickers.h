// The two module pickers as the catalogue fills them; the wizard and the
// command line implement them over their own controls. Both keep entries in
// the order added. A module is identified by its position in TMeta::Modules,
// which the fillers store as the entries' value and tag.
#pragma once

#include <string>

namespace orva {

// Choice of the one main module.
class IMainModulePicker {
 public:
  virtual ~IMainModulePicker() = default;
  virtual void Clear() = 0;
  virtual void AddEntry(const std::string& Description, int Value, int Tag) = 0;
};

// Tickable list of the optional modules. A disabled entry cannot be changed
// by the user.
class IModuleCheckList {
 public:
  virtual ~IModuleCheckList() = default;
  virtual void Clear() = 0;
  virtual void AddEntry(const std::string& Text, int Tag, bool Ticked, bool Enabled) = 0;
};

}  // namespace orva
