/*
 * Prints what an install run would do, without doing it: it fetches the catalogue, resolves the
 * selected modules against the install root, builds a plan and prints it as a table or as JSON.
 * PlanInstall runs these steps in order and returns at the first failure. Lines turns each plan
 * row into strings with control characters removed, and the two printers read only those strings,
 * the log-database word and the changes flag. The exit status tells a caller whether a run would
 * install or update anything.
 */
#include "app/cli/install_plan.h"

#include "app/cli/deployment_options.h"
#include "app/cli/exit_codes.h"
#include "app/cli/mirror_catalogue.h"
#include "app/cli/module_selection.h"
#include "installer/install_manager.h"
#include "installer/module_files.h"
#include "installer/plan_builder.h"
#include "installer/text/printable.h"
#include "json/json_writer.h"

namespace orva::cli {
namespace {

// One printable plan row. Its texts already have control characters removed, so both printers can
// write them as they are.
struct TPlanLine {
  std::string Type;
  std::string Name;
  std::string Description;
  std::string Action;
  std::string Version;
  std::string InstalledVersion;
  bool Incomplete = false;  // a run began it and never finished it
};

// Keeps the plan's row order and dereferences each row's Module, so every row must have one.
std::vector<TPlanLine> Lines(const TInstallPlan& plan) {
  std::vector<TPlanLine> lines;
  for (const TPlanRow& row : plan.Rows) {
    const TModuleInfo& module = *row.Module;
    lines.push_back({ModuleTypeText(module), text::WithoutControlCharacters(module.name),
                     text::WithoutControlCharacters(module.description), ActionWord(row.Action),
                     text::WithoutControlCharacters(module.version),
                     text::WithoutControlCharacters(row.State.InstalledVersion),
                     row.State.Incomplete});
  }
  return lines;
}

// Gives the word both printers use for the log database; None, or any value not listed, falls
// through to "none".
std::string LogDatabaseWord(const TInstallPlan& plan) {
  switch (plan.LogDatabase) {
    case TLogDatabase::Present:
      return "present";
    case TLogDatabase::Install:
      return "install";
    case TLogDatabase::None:
      break;
  }
  return "none";
}

void PrintTable(const std::vector<TPlanLine>& lines, const std::string& logDatabase, bool changes,
                FILE* out) {
  std::fprintf(out, "%-9s %-16s %-32s %-18s %s\n", "TYPE", "NAME", "DESCRIPTION", "ACTION",
               "VERSION");
  for (const TPlanLine& line : lines) {
    // An empty version prints as "-" so the table's columns stay filled.
    std::string version = line.Version.empty() ? "-" : line.Version;
    const std::string installed = line.InstalledVersion.empty() ? "-" : line.InstalledVersion;
    if (line.Action == "update") version = installed + " -> " + version;
    // A kept file stays at its version: no arrow.
    if (line.Action == "kept") version = installed + " (catalogue " + version + ")";
    std::fprintf(out, "%-9s %-16s %-32s %-18s %s\n", line.Type.c_str(), line.Name.c_str(),
                 line.Description.c_str(), line.Action.c_str(), version.c_str());
  }
  // The table spells out the word for a reader; the JSON output keeps the bare word.
  std::fprintf(out, "Log database: %s\n",
               logDatabase == "present"   ? "present"
               : logDatabase == "install" ? "will be installed"
                                          : "missing, none in the catalogue");
  std::fprintf(out, "%s\n",
               changes ? "A run would install or update modules." : "A run would change nothing.");
}

void PrintJson(const std::vector<TPlanLine>& lines, const std::string& logDatabase, bool changes,
               FILE* out) {
  std::string text = "{\"changes\":";
  text += changes ? "true" : "false";
  text += ",\"logDatabase\":";
  json::AppendQuoted(text, logDatabase);
  text += ",\"rows\":[";
  for (size_t i = 0; i < lines.size(); ++i) {
    const TPlanLine& line = lines[i];
    // Every row after the first is preceded by a comma.
    text += i ? ",{" : "{";
    // Pairs each JSON member name with a pointer into the line, so one loop quotes all six strings
    // in a fixed order; "incomplete" is added afterwards as an unquoted boolean.
    const std::pair<const char*, const std::string*> members[] = {
        {"type", &line.Type},
        {"name", &line.Name},
        {"description", &line.Description},
        {"action", &line.Action},
        {"version", &line.Version},
        {"installedVersion", &line.InstalledVersion}};
    bool first = true;
    for (const auto& [member, value] : members) {
      if (!first) text += ",";
      first = false;
      json::AppendQuoted(text, member);
      text += ":";
      json::AppendQuoted(text, *value);
    }
    text += std::string(",\"incomplete\":") + (line.Incomplete ? "true" : "false") + "}";
  }
  text += "]}\n";
  std::fputs(text.c_str(), out);
}

}  // namespace

int PlanInstall(const TPlanOptions& options, FILE* out, FILE* err) {
  TMeta meta;
  // A catalogue failure returns its own status before the install root is read.
  if (const int status = FetchCatalogue(options.Deployment, options.Mirror, err, meta);
      status != kExitSuccess)
    return status;
  std::vector<int> selection;
  try {
    selection =
        ResolveSelection(meta, TInstallManager::InstallRoot(), options.Main, options.Modules);
  } catch (const UsageError& e) {
    std::fprintf(err, "orva-install: %s\n", e.what());
    return kExitUsage;
  } catch (const std::exception& e) {
    std::fprintf(err, "orva-install: %s\n", e.what());
    return kExitFailed;
  }
  TInstallPlan plan;
  try {
    // A root that does not exist yet holds nothing; opening one creates nothing.
    const auto folder = OpenRootIfPresent(TInstallManager::InstallRoot());
    // BuildPlan takes 32-bit indices, so the selection is copied into that type.
    plan = BuildPlan(meta, std::vector<int32_t>(selection.begin(), selection.end()),
                     TInstallManager::Os(), folder.get());
  } catch (const std::exception& e) {
    std::fprintf(err, "orva-install: %s\n", e.what());
    return kExitFailed;
  }
  const std::vector<TPlanLine> lines = Lines(plan);
  const std::string logDatabase = LogDatabaseWord(plan);
  const bool changes = plan.Changes();
  if (options.Json)
    PrintJson(lines, logDatabase, changes, out);
  else
    PrintTable(lines, logDatabase, changes, out);
  // A distinct status for "would change" lets a script decide whether a run is needed without
  // parsing the output.
  return changes ? kExitPlanChanges : kExitSuccess;
}

}  // namespace orva::cli
