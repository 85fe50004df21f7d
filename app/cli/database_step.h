// The database page's work for the command line: the settings file
// "ORVA.ini" in the install root is created empty when missing, the server
// and database names default to the ones it stores, and the deployment's
// logins are tried through the same connection check as the wizard's, which
// writes the names back on success.
#pragma once

#include <string>
#include <vector>

#include "installer/deployment_settings.h"

namespace orva::cli {

struct TDatabaseCheckResult {
  bool Connected = false;
  std::string Server;  // the names used: given on the command line or stored
  std::string Database;
  // What became of each login when none connected, one line each ("Login 1:
  // ..."); never holds a credential.
  std::vector<std::string> Logins;
};

// Throws UsageError when no server or database name is given or stored, and
// orva::Error when the settings file cannot be created or written.
TDatabaseCheckResult CheckDatabase(const std::string& server, const std::string& database,
                                   const TDeploymentSettings& settings);

}  // namespace orva::cli
