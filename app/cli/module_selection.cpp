/*
 * Builds the module list the wizard's pickers would show and resolves command-line names against
 * it. SelectableModules hands two collector objects to TMetaHelper, which fills them through the
 * picker callbacks. ResolveSelection looks up each name with Lookup, which uses Find, then checks
 * the main module against the one the root already holds, and builds the index list with the main
 * module first. Any name that cannot be placed ends the call with a UsageError, before a selection
 * is returned.
 */
#include "app/cli/module_selection.h"

#include <algorithm>

#include "app/cli/deployment_options.h"
#include "catalogue/meta_helper.h"
#include "core/ascii.h"
#include "core/nearest_name.h"
#include "installer/plan_builder.h"

namespace orva::cli {
namespace {

// Takes the place of the wizard's main-module picker and keeps only each entry's value, used as
// the index into TMeta::Modules. It holds a reference, so the vector must outlive it.
class TCollectMain : public IMainModulePicker {
 public:
  explicit TCollectMain(std::vector<int>& out) : out_(out) {}
  void Clear() override { out_.clear(); }
  void AddEntry(const std::string&, int Value, int) override { out_.push_back(Value); }

 private:
  std::vector<int>& out_;
};

class TCollectOptional : public IModuleCheckList {
 public:
  explicit TCollectOptional(std::vector<std::pair<int, bool>>& out) : out_(out) {}
  void Clear() override { out_.clear(); }
  // A ticked entry that is not enabled is locked on and so counts as required; an entry that is
  // ticked and enabled is only preselected and is not required.
  void AddEntry(const std::string&, int Tag, bool Ticked, bool Enabled) override {
    out_.emplace_back(Tag, Ticked && !Enabled);
  }

 private:
  std::vector<std::pair<int, bool>>& out_;
};

// The module spelt `name` exactly, else the first whose name differs only in
// letter case: an administrator types "desk" for "Desk".
const TSelectableModule* Find(const std::vector<TSelectableModule>& modules,
                              const std::string& name) {
  // The exact pass runs first, so with both "Desk" and "desk" in the list, the name "desk" picks
  // the second one rather than the first case-insensitive match.
  auto it = std::find_if(modules.begin(), modules.end(),
                         [&](const TSelectableModule& m) { return m.Info->name == name; });
  if (it == modules.end())
    it = std::find_if(modules.begin(), modules.end(), [&](const TSelectableModule& m) {
      return ascii::ToLower(m.Info->name) == ascii::ToLower(name);
    });
  return it == modules.end() ? nullptr : &*it;
}

// The module called `name`, or a usage error that says why there is none to
// choose.
const TSelectableModule& Lookup(const TMeta& meta, const std::vector<TSelectableModule>& modules,
                                const std::string& name) {
  if (const TSelectableModule* module = Find(modules, name)) return *module;
  // Checked only after Find fails, and it ignores letter case like Find's second pass, so the
  // message says why the name cannot be chosen.
  const bool hidden =
      std::any_of(meta.Modules.begin(), meta.Modules.end(), [&](const TModuleInfo& m) {
        return m.hidden && ascii::ToLower(m.name) == ascii::ToLower(name);
      });
  if (hidden)
    throw UsageError("The module \"" + name + "\" is hidden in the catalogue and cannot be chosen");
  std::vector<std::string> names;
  for (const TSelectableModule& module : modules) names.push_back(module.Info->name);
  // Suggestions come only from the selectable names, so a hidden module is never offered as "did
  // you mean".
  const std::string nearest = NearestName(name, names);
  throw UsageError("The catalogue has no module named \"" + name + "\"" +
                   (nearest.empty() ? "" : "; did you mean \"" + nearest + "\"?") +
                   " (orva-install list shows the names)");
}

}  // namespace

std::vector<TSelectableModule> SelectableModules(const TMeta& meta) {
  std::vector<int> mains;
  std::vector<std::pair<int, bool>> optional;
  TCollectMain mainPicker(mains);
  TCollectOptional optionalList(optional);
  const TMetaHelper helper(meta);
  helper.GetMainModules(mainPicker);
  helper.GetModules(optionalList);

  std::vector<TSelectableModule> result;
  // Info points into `meta.Modules`, so the result is valid only while `meta` lives and its
  // Modules vector is left unchanged.
  for (int index : mains) result.push_back({index, &meta.Modules[index], true, false});
  for (auto [index, required] : optional)
    result.push_back({index, &meta.Modules[index], false, required});
  return result;
}

std::vector<int> ResolveSelection(const TMeta& meta, const std::string& root,
                                  const std::string& mainName,
                                  const std::vector<std::string>& optionalNames) {
  const std::vector<TSelectableModule> modules = SelectableModules(meta);
  // The lookup comes before the kind check, so an unknown name given to --main gets the
  // unknown-module message, not the not-main one.
  const TSelectableModule& main = Lookup(meta, modules, mainName);
  if (!main.IsMain)
    throw UsageError("\"" + mainName + "\" is not a main module; give it with --module");
  // The main module the root already holds, found as the wizard finds it.
  std::vector<int32_t> mains;
  for (const TSelectableModule& module : modules)
    if (module.IsMain) mains.push_back(module.Index);
  const auto folder = OpenRootIfPresent(root);
  // A negative result means no main module was found installed; picking the one already installed
  // again passes.
  if (const int32_t installed = InstalledMainModule(meta, mains, folder.get());
      installed >= 0 && installed != main.Index) {
    throw UsageError("The main module installed in " + root + " is \"" +
                     meta.Modules[static_cast<size_t>(installed)].name +
                     "\"; it cannot be changed to \"" + mainName + "\"");
  }

  std::vector<int> chosen;
  // Every name is resolved before the selection is built, so one bad --module fails the whole
  // call.
  for (const std::string& name : optionalNames) {
    const TSelectableModule& module = Lookup(meta, modules, name);
    if (module.IsMain) throw UsageError("\"" + name + "\" is a main module; choose it with --main");
    chosen.push_back(module.Index);
  }

  // The optional-module list in its own order: what was named, and every
  // required module whether named or not; naming one twice adds it once.
  std::vector<int> selection{main.Index};
  // Walking `modules` rather than `chosen` gives picker order and drops duplicates: with Desk
  // (main, 0), Charts (3) and Audit (required, 5), the names "charts" and "Charts" give {0, 3, 5}.
  for (const TSelectableModule& module : modules) {
    if (module.IsMain) continue;
    if (module.Required || std::find(chosen.begin(), chosen.end(), module.Index) != chosen.end())
      selection.push_back(module.Index);
  }
  return selection;
}

}  // namespace orva::cli
