#include "app/cli/database_step.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/cli/deployment_options.h"
#include "core/error.h"
#include "installer/database/check_connection.h"
#include "installer/database/odbc_connection_attempt.h"
#include "installer/install_manager.h"
#include "installer/os/files.h"
#include "installer/os/profile.h"

namespace orva::cli {
namespace {

std::string IniPath() { return os::JoinPath(TInstallManager::InstallRoot(), "ORVA.ini"); }

void CreateEmptyFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0 && errno != EEXIST)
    throw SettingsFileError("Cannot create file \"" + path + "\". " + std::strerror(errno));
  if (fd >= 0) ::close(fd);
}

// The settings writer replaces the file through a new file beside it: try one.
void CheckRewritable(const std::string& path) {
  std::string probe = os::JoinPath(os::ExtractFilePath(path), ".ORVA.ini.XXXXXX");
  const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
  if (fd < 0)
    throw SettingsFileError("Cannot write file \"" + path + "\". " + std::strerror(errno));
  ::close(fd);
  ::unlink(probe.c_str());
}

}  // namespace

TDatabaseNames ResolveDatabaseNames(const std::string& server, const std::string& database) {
  const std::string iniPath = IniPath();
  TDatabaseNames names{server, database};
  if ((names.Server.empty() || names.Database.empty()) && os::FileExists(iniPath)) {
    const os::TIniFile ini(iniPath);
    if (names.Server.empty())
      names.Server = ini.ReadString(database::kDbSettingsSection, database::kServerNameKey, "");
    if (names.Database.empty())
      names.Database = ini.ReadString(database::kDbSettingsSection, database::kDatabaseNameKey, "");
  }
  if (names.Server.empty() || names.Database.empty())
    throw UsageError("No database server and name: give --server and --database (" + iniPath +
                     " stores none), or --no-db-check");
  return names;
}

TDatabaseCheckResult CheckDatabase(const TDatabaseNames& names,
                                   const TDeploymentSettings& settings) {
  const std::string iniPath = IniPath();
  CreateEmptyFile(iniPath);
  CheckRewritable(iniPath);
  os::TIniFile ini(iniPath);
  database::TOdbcConnectionAttempt attempt(
      settings.DatabaseDriver.empty() ? database::kDefaultDatabaseDriver : settings.DatabaseDriver,
      settings.LoginTimeoutSeconds);
  TDatabaseCheckResult result;
  database::TLoginsTried tried;
  result.Connected = database::CheckConnection(attempt, names.Server, names.Database,
                                               settings.Logins, ini, &tried);
  if (!result.Connected) result.Logins = tried.Lines();
  return result;
}

}  // namespace orva::cli
