/*
 * Settles the server and database names, then runs the login check. ResolveDatabaseNames only
 * reads the settings file, taking from it whichever name was not given, and throws before anything
 * is created. CheckDatabase then prepares the file and builds an ODBC attempt that a stop request
 * can abandon. It uses the default driver when the deployment names none, and tries the
 * deployment's logins through CheckConnection.
 */
#include "app/cli/database_step.h"

#include "app/cli/deployment_options.h"
#include "core/error.h"
#include "installer/database/abandonable_attempt.h"
#include "installer/database/check_connection.h"
#include "installer/database/odbc_connection_attempt.h"
#include "installer/engine_session.h"
#include "installer/install_manager.h"
#include "installer/settings_file.h"
#include "os/files.h"
#include "os/profile.h"

namespace orva::cli {

TDatabaseNames ResolveDatabaseNames(const std::string& server, const std::string& database) {
  const std::string iniPath = SettingsFilePath();
  TDatabaseNames names{server, database};
  // The file is read only when a name is missing and the file exists; e.g. with --server given and
  // --database not, only the database name comes from the file.
  if ((names.Server.empty() || names.Database.empty()) && SettingsFileExists()) {
    const os::TIniFile ini(iniPath);
    if (names.Server.empty())
      names.Server = ini.ReadString(database::kDbSettingsSection, database::kServerNameKey, "");
    if (names.Database.empty())
      names.Database = ini.ReadString(database::kDbSettingsSection, database::kDatabaseNameKey, "");
  }
  // A name still missing after the file, or with no file at all, is a usage error, not a database
  // failure.
  if (names.Server.empty() || names.Database.empty())
    throw UsageError("No database server and name: give --server and --database (" + iniPath +
                     " stores none), or --no-db-check");
  return names;
}

TDatabaseCheckResult CheckDatabase(const TDatabaseNames& names, const TDeploymentSettings& settings,
                                   std::stop_token stop) {
  const std::string iniPath = SettingsFilePath();
  try {
    PrepareSettingsFile();
  } catch (const Error& e) {
    // Rethrown as its own type so the caller can tell an install-root problem from a failed login.
    throw SettingsFileError(e.what());
  }
  os::TIniFile ini(iniPath);
  // A stop request abandons a login that is still waiting for the server.
  database::TAbandonableAttempt attempt(
      std::make_shared<database::TOdbcConnectionAttempt>(settings.DatabaseDriver.empty()
                                                             ? database::kDefaultDatabaseDriver
                                                             : settings.DatabaseDriver,
                                                         settings.LoginTimeoutSeconds),
      stop, TInstallManager::Session().UnfinishedLogins());
  TDatabaseCheckResult result;
  database::TLoginsTried tried;
  result.Connected = database::CheckConnection(attempt, names.Server, names.Database,
                                               settings.Logins, ini, &tried, stop);
  // Per-login lines are kept only on failure; after a success Logins stays empty.
  if (!result.Connected) result.Logins = tried.Lines();
  return result;
}

}  // namespace orva::cli
