#include "app/cli/database_step.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/cli/deployment_options.h"
#include "catalogue/error.h"
#include "installer/database/check_connection.h"
#include "installer/database/odbc_connection_attempt.h"
#include "installer/install_manager.h"
#include "installer/os/files.h"
#include "installer/os/profile.h"

namespace orva::cli {
namespace {

void CreateEmptyFile(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) throw Error("Cannot create file \"" + path + "\". " + std::strerror(errno));
  std::fclose(file);
}

}  // namespace

TDatabaseCheckResult CheckDatabase(const std::string& server, const std::string& database,
                                   const TDeploymentSettings& settings) {
  const std::string iniPath = os::JoinPath(TInstallManager::InstallRoot(), "ORVA.ini");
  if (!os::FileExists(iniPath)) CreateEmptyFile(iniPath);
  os::TIniFile ini(iniPath);

  TDatabaseCheckResult result;
  result.Server = server.empty()
                      ? ini.ReadString(database::kDbSettingsSection, database::kServerNameKey, "")
                      : server;
  result.Database = database.empty() ? ini.ReadString(database::kDbSettingsSection,
                                                      database::kDatabaseNameKey, "")
                                     : database;
  if (result.Server.empty() || result.Database.empty())
    throw UsageError("No database server and name: give --server and --database (" + iniPath +
                     " stores none), or --no-db-check");

  database::TOdbcConnectionAttempt attempt(
      settings.DatabaseDriver.empty() ? database::kDefaultDatabaseDriver : settings.DatabaseDriver,
      settings.LoginTimeoutSeconds);
  database::TLoginsTried tried;
  result.Connected = database::CheckConnection(attempt, result.Server, result.Database,
                                               settings.Logins, ini, &tried);
  if (!result.Connected) result.Logins = tried.Lines();
  return result;
}

}  // namespace orva::cli
