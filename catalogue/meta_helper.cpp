/*
 * Fills the module pickers from the catalogue's Modules list. EnumerateModules walks the entries
 * that are not hidden and passes each one its original position. Each filler clears its picker
 * first, then adds either the main modules or the others.
 */
#include "catalogue/meta_helper.h"

namespace orva {

void TMetaHelper::EnumerateModules(const TEnumModules& Enum) const {
  if (!Enum) return;
  for (std::size_t i = 0; i < meta_.Modules.size(); ++i) {
    const TModuleInfo& info = meta_.Modules[i];
    if (!info.hidden) Enum(static_cast<int>(i), &info);
  }
}

void TMetaHelper::GetMainModules(IMainModulePicker& List) const {
  List.Clear();
  EnumerateModules([&](int I, PModuleInfo Info) {
    if (Info->isMain) List.AddEntry(Info->description, I, I);
  });
}

void TMetaHelper::GetModules(IModuleCheckList& List) const {
  List.Clear();
  EnumerateModules([&](int I, PModuleInfo Info) {
    if (!Info->isMain) List.AddEntry(Info->description, I, Info->required, !Info->required);
  });
}

}  // namespace orva
