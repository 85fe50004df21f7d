// One module of the catalogue, and the whole catalogue. Field names are the
// catalogue's JSON member names letter for letter (misspellings included):
// they are the wire format mirrors publish.
#pragma once

#include <string>
#include <vector>

namespace orva {

struct TModuleInfo {
  std::string name;
  std::string description;
  std::string url;
  std::string version;
  std::string minServiceCompability;
  bool isMain = false;
  bool required = false;
  std::string moduleType;
  bool autorun = false;
  std::string runparams;
  bool overwrite = false;
  bool autoremove = false;
  std::string checkWinService;
  bool hidden = false;
  std::string winservicename;
  std::string serviceinstallcmd;
  std::string serviceuninstallcmd;
  std::vector<std::string> dependencyServices;
  // Optional hex SHA-256 of the download. When set, the installer verifies the
  // downloaded bytes before placing anything; the writer emits it only when set.
  std::string sha256;

  bool operator==(const TModuleInfo&) const = default;
};

// A borrowed view of an entry inside a TMeta's lists.
using PModuleInfo = const TModuleInfo*;

struct TMeta {
  TModuleInfo DataBase;                // "emptyDB"
  std::vector<TModuleInfo> Installer;  // "installer"
  std::vector<TModuleInfo> Services;   // "services"
  std::vector<TModuleInfo> Viewers;    // "viewers"
  std::vector<TModuleInfo> Modules;    // "modules"

  bool operator==(const TMeta&) const = default;
};

}  // namespace orva
