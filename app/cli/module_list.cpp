/*
 * Lists a mirror's selectable modules and what a run would do with each. ListModules fetches the
 * catalogue and reads the installed state. It describes every selectable module through Describe
 * and StateWord, then prints the result as a table or as a JSON array.
 */
#include "app/cli/module_list.h"

#include <algorithm>

#include "api/rest_request.h"
#include "app/cli/deployment_options.h"
#include "app/cli/exit_codes.h"
#include "app/cli/mirror_catalogue.h"
#include "app/cli/module_selection.h"
#include "catalogue/meta_manager.h"
#include "installer/catalogue_state.h"
#include "installer/install_manager.h"
#include "installer/plan_builder.h"
#include "installer/text/printable.h"
#include "json/json_writer.h"

namespace orva::cli {
namespace {

struct TListedModule {
  TSelectableModule Module;
  std::string Kind;  // "main", "optional" or "required"
  std::string InstalledVersion;
  std::string State;
  bool Incomplete = false;  // a run began it and never finished it
};

// The list's word for what a run would do with the module when chosen.
const char* StateWord(const TModuleState& state) {
  // An unfinished earlier run counts as needing installation, whatever version the record holds.
  if (state.Incomplete) return "will be installed";
  const TRowAction action = ActionOf(state);
  switch (action) {
    // Install and Update get words of their own; the other actions fall through to ActionWord.
    case TRowAction::Install:
      return "not installed";
    case TRowAction::Update:
      return "will be installed";
    case TRowAction::UpToDate:
    case TRowAction::AlreadyInstalled:
    case TRowAction::Kept:
      break;
  }
  return ActionWord(action);
}

// The state the install plan would give the module when chosen.
TListedModule Describe(const TSelectableModule& module, TInstalledModules& installed) {
  const TModuleState state = installed.StateOf(*module.Info);
  // Kind prefers "main" over "required", so a main module that is also required is listed as main.
  return {module,
          module.IsMain     ? "main"
          : module.Required ? "required"
                            : "optional",
          state.InstalledVersion, StateWord(state), state.Incomplete};
}

// Catalogue texts reach the terminal without control characters.
std::string Shown(const std::string& text) { return text::WithoutControlCharacters(text); }

// The widths only pad and never cut, so a longer name or description pushes the later columns
// right.
void PrintTable(const std::vector<TListedModule>& modules, FILE* out) {
  std::fprintf(out, "%-4s %-16s %-32s %-9s %-12s %-12s %s\n", "#", "NAME", "DESCRIPTION", "KIND",
               "VERSION", "INSTALLED", "STATE");
  for (const TListedModule& m : modules) {
    std::fprintf(out, "%-4d %-16s %-32s %-9s %-12s %-12s %s\n", m.Module.Index,
                 Shown(m.Module.Info->name).c_str(), Shown(m.Module.Info->description).c_str(),
                 m.Kind.c_str(), Shown(m.Module.Info->version).c_str(),
                 m.InstalledVersion.empty() ? "-" : Shown(m.InstalledVersion).c_str(),
                 m.State.c_str());
  }
}

// The array is built in full and written with one fputs; a comma comes before every object but the
// first.
void PrintJson(const std::vector<TListedModule>& modules, FILE* out) {
  std::string text = "[";
  for (size_t i = 0; i < modules.size(); ++i) {
    const TListedModule& m = modules[i];
    text += i ? ",{" : "{";
    text += "\"position\":" + std::to_string(m.Module.Index) + ",\"name\":";
    json::AppendQuoted(text, m.Module.Info->name);
    text += ",\"description\":";
    // Only the description goes through Shown here; the name and version are passed to
    // AppendQuoted as they stand.
    json::AppendQuoted(text, Shown(m.Module.Info->description));
    text += ",\"kind\":";
    json::AppendQuoted(text, m.Kind);
    text += ",\"version\":";
    json::AppendQuoted(text, m.Module.Info->version);
    text += ",\"installedVersion\":";
    // An empty string, not null, when the module is not installed.
    json::AppendQuoted(text, m.InstalledVersion);
    text += ",\"state\":";
    json::AppendQuoted(text, m.State);
    text += std::string(",\"incomplete\":") + (m.Incomplete ? "true" : "false") + "}";
  }
  text += "]\n";
  std::fputs(text.c_str(), out);
}

}  // namespace

int ListModules(const TListOptions& options, FILE* out, FILE* err) {
  TMeta meta;
  if (const int status = FetchCatalogue(options.Deployment, options.Mirror, err, meta);
      status != kExitSuccess)
    return status;
  std::vector<TListedModule> modules;
  try {
    // Errors reading the installed modules give kExitFailed, even though the catalogue was already
    // fetched.
    const auto root = OpenRootIfPresent(TInstallManager::InstallRoot());
    TInstalledModules installed(TInstallManager::Os(), root.get());
    for (const TSelectableModule& module : SelectableModules(meta))
      modules.push_back(Describe(module, installed));
  } catch (const std::exception& e) {
    // A damaged record of installed modules, or a dangling link.
    std::fprintf(err, "orva-install: %s\n", e.what());
    return kExitFailed;
  }
  if (options.Json)
    PrintJson(modules, out);
  else
    PrintTable(modules, out);
  return kExitSuccess;
}

}  // namespace orva::cli
