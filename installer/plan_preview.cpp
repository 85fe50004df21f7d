#include "installer/plan_preview.h"

#include "core/ascii.h"
#include "installer/module_files.h"
#include "installer/os/files.h"

namespace orva {

bool KeepsExistingFile(const TModuleInfo& module, const std::string& installRoot) {
  if (module.overwrite) return false;
  const std::string saved = SavedFileNameOf(module.url);
  if (!IsPlainFileName(saved) || ascii::ToLower(os::ExtractFileExt(saved)) == ".zip") return false;
  return os::FileExists(os::JoinPath(installRoot, saved));
}

TPlanPreview PreviewPlan(const TMeta& meta, const std::vector<int32_t>& selection,
                         os::IOperatingSystem& system, const std::string& installRoot) {
  TInstalledModules installed(system, installRoot);
  TPlanPreview preview;
  auto add = [&](const TModuleInfo& module) {
    TPlannedRow row{&module, installed.StateOf(module)};
    row.Kept =
        row.State.Planned == TPlannedState::Outdated && KeepsExistingFile(module, installRoot);
    preview.Rows.push_back(row);
  };
  for (const TModuleInfo& service : meta.Services) add(service);
  for (const TModuleInfo& viewer : meta.Viewers) add(viewer);
  preview.LogDatabasePresent = os::FileExists(os::JoinPath(installRoot, "Log.fdb"));
  if (!preview.LogDatabasePresent) add(meta.DataBase);
  for (const int32_t index : selection) add(meta.Modules.at(static_cast<size_t>(index)));
  return preview;
}

}  // namespace orva
