// The database page's work for the command line: the server and database
// names default to the ones "ORVA.ini" in the install root stores, the file is
// created empty when missing, and the deployment's logins are tried through
// the same connection check as the wizard's, which writes the names back on
// success. The names are settled before anything is touched; the settings
// file only when the check is about to run.
#pragma once

#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

#include "installer/deployment_settings.h"

namespace orva::cli {

struct TDatabaseNames {
  std::string Server;  // given on the command line or stored
  std::string Database;
};

struct TDatabaseCheckResult {
  bool Connected = false;
  // What became of each login when none connected, one line each ("Login 1:
  // ..."); never holds a credential.
  std::vector<std::string> Logins;
};

// The settings file cannot be created or written: the install root's fault,
// not the database's.
class SettingsFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The names to check, reading ORVA.ini when it exists (nothing is created).
// Throws UsageError when no server or database name is given or stored.
TDatabaseNames ResolveDatabaseNames(const std::string& server, const std::string& database);

// Creates ORVA.ini when missing and makes sure it can be rewritten (throws
// SettingsFileError otherwise), then tries the logins.
TDatabaseCheckResult CheckDatabase(const TDatabaseNames& names, const TDeploymentSettings& settings,
                                   std::stop_token stop = {});

}  // namespace orva::cli
