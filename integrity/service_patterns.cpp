/*
 * Splits the administrator's pattern text into patterns and matches service names against them
 * with fnmatch, ignoring letter case. It also gathers every service name that a catalogue's
 * modules mention, so that CheckServices can refuse the catalogue with one error listing every
 * name the patterns do not allow. An empty pattern list sets no limit, and CheckServices then
 * returns before collecting any names.
 */
#include "integrity/service_patterns.h"

#include <fnmatch.h>

#include <algorithm>

#include "core/error.h"

namespace orva::integrity {
namespace {

// Strips spaces, tabs, CR and LF at both ends; an empty or all-blank input gives an empty view.
std::string_view Trimmed(std::string_view s) {
  const size_t first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// Adds the module's three service fields trimmed, skipping empty names and names already present;
// the linear search keeps the order of first appearance.
void Collect(const TModuleInfo& module, std::vector<std::string>& names) {
  auto add = [&names](std::string_view name) {
    const std::string trimmed(Trimmed(name));
    if (!trimmed.empty() && std::find(names.begin(), names.end(), trimmed) == names.end())
      names.push_back(trimmed);
  };
  add(module.winservicename);
  add(module.checkWinService);
  for (const std::string& dependency : module.dependencyServices) add(dependency);
}

}  // namespace

TServicePatterns TServicePatterns::Parse(std::string_view text) {
  TServicePatterns result;
  size_t i = 0;
  while (i < text.size()) {
    // Each comma, space or tab ends a piece, so a run such as ", " yields empty pieces, which are
    // skipped; "orva*, Report?" gives two patterns.
    const size_t end = text.find_first_of(", \t", i);
    const std::string_view pattern = text.substr(i, end == std::string_view::npos ? end : end - i);
    if (!pattern.empty()) {
      // One pattern holding "/" makes the whole text throw, so no partial result is returned.
      if (pattern.find('/') != std::string_view::npos)
        throw Error("\"" + std::string(pattern) + "\" is no service name pattern");
      result.patterns_.emplace_back(pattern);
    }
    if (end == std::string_view::npos) break;
    i = end + 1;
  }
  return result;
}

bool TServicePatterns::Allows(std::string_view service) const {
  if (patterns_.empty()) return true;
  const std::string name(Trimmed(service));
  return std::any_of(patterns_.begin(), patterns_.end(), [&name](const std::string& pattern) {
    // fnmatch returns 0 on a match; with FNM_CASEFOLD, "ORVA-db" matches "orva*".
    return fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0;
  });
}

std::vector<std::string> ServicesNamed(const TMeta& meta) {
  std::vector<std::string> names;
  Collect(meta.DataBase, names);
  // The database module comes first, then these four lists in this fixed order, which sets the
  // order of names in the error message.
  for (const auto* list : {&meta.Installer, &meta.Services, &meta.Viewers, &meta.Modules})
    for (const TModuleInfo& module : *list) Collect(module, names);
  return names;
}

void CheckServices(const TMeta& meta, const TServicePatterns& patterns, const std::string& where) {
  if (patterns.Empty()) return;
  std::string refused;
  for (const std::string& name : ServicesNamed(meta)) {
    if (patterns.Allows(name)) continue;
    // Builds a quoted list such as "a", "b" of every refused name, not only the first.
    refused += (refused.empty() ? "\"" : ", \"") + name + "\"";
  }
  if (refused.empty()) return;
  std::string allowed;
  for (const std::string& p : patterns.Patterns()) allowed += (allowed.empty() ? "" : ", ") + p;
  throw Error("Catalogue " + where + " names services outside the allowed ones ([Security] " +
              "Services=" + allowed + "): " + refused);
}

}  // namespace orva::integrity
