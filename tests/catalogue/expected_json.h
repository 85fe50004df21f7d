// Builds the exact compact text the catalogue writer must produce, from the
// members a test cares about; everything else takes its empty value. The
// member list here is written out independently of the library's own table.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace orva::test {

// Raw JSON value text per member name, e.g. {"name", "\"Desk\""}, {"isMain", "true"}.
using Overrides = std::vector<std::pair<std::string, std::string>>;

inline std::string ModuleJson(const Overrides& overrides = {}) {
  static const std::pair<const char*, const char*> kMembers[] = {
      {"name", "\"\""},
      {"description", "\"\""},
      {"url", "\"\""},
      {"version", "\"\""},
      {"minServiceCompability", "\"\""},
      {"isMain", "false"},
      {"required", "false"},
      {"moduleType", "\"\""},
      {"autorun", "false"},
      {"runparams", "\"\""},
      {"overwrite", "false"},
      {"autoremove", "false"},
      {"checkWinService", "\"\""},
      {"hidden", "false"},
      {"winservicename", "\"\""},
      {"serviceinstallcmd", "\"\""},
      {"serviceuninstallcmd", "\"\""},
      {"dependencyServices", "[]"},
  };
  auto valueOf = [&](const std::string& name, const char* fallback) {
    std::string v = fallback;
    for (const auto& [n, text] : overrides) {
      if (n == name) v = text;
    }
    return v;
  };
  std::string out = "{";
  bool first = true;
  for (const auto& [name, fallback] : kMembers) {
    if (!first) out += ",";
    first = false;
    out += "\"" + std::string(name) + "\":" + valueOf(name, fallback);
  }
  const std::string sha = valueOf("sha256", "");
  if (!sha.empty()) out += ",\"sha256\":" + sha;
  return out + "}";
}

inline std::string ListJson(std::initializer_list<std::string> modules) {
  std::string out = "[";
  bool first = true;
  for (const std::string& m : modules) {
    if (!first) out += ",";
    first = false;
    out += m;
  }
  return out + "]";
}

inline std::string DocJson(const std::string& emptyDB = ModuleJson(),
                           const std::string& installer = "[]", const std::string& services = "[]",
                           const std::string& viewers = "[]", const std::string& modules = "[]") {
  return "{\"emptyDB\":" + emptyDB + ",\"installer\":" + installer + ",\"services\":" + services +
         ",\"viewers\":" + viewers + ",\"modules\":" + modules + "}";
}

}  // namespace orva::test
