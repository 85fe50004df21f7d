/*
 * Lists the rows a run would make, each with its module's state from one TInstalledModules
 * reading, but without actions. The log database gets a row whenever FileExists does not find a
 * regular "Log.fdb", whether or not the catalogue has an address for it.
 */
#include "installer/plan_preview.h"

#include "os/files.h"

namespace orva {

TPlanPreview PreviewPlan(const TMeta& meta, const std::vector<int32_t>& selection,
                         os::IOperatingSystem& system, const std::string& installRoot) {
  TInstalledModules installed(system, installRoot);
  TPlanPreview preview;
  auto add = [&](const TModuleInfo& module) {
    preview.Rows.push_back({&module, installed.StateOf(module)});
  };
  for (const TModuleInfo& service : meta.Services) add(service);
  for (const TModuleInfo& viewer : meta.Viewers) add(viewer);
  preview.LogDatabasePresent = os::FileExists(os::JoinPath(installRoot, "Log.fdb"));
  if (!preview.LogDatabasePresent) add(meta.DataBase);
  for (const int32_t index : selection) add(meta.Modules.at(static_cast<size_t>(index)));
  return preview;
}

}  // namespace orva
