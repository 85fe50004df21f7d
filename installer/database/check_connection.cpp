#include "installer/database/check_connection.h"

#include "installer/database/odbc_connection_attempt.h"

namespace orva::database {

bool CheckConnection(IConnectionAttempt& attempt, const std::string& ServerName,
                     const std::string& DatabaseName, const TDatabaseLogins& Logins,
                     os::TIniFile& IniFile) {
  bool connected = false;
  bool Enc = false;
  for (std::size_t i = 0; i < Logins.size() && !connected; ++i) {
    Enc = i > 0;
    connected = attempt.Connect({ServerName, DatabaseName, Logins[i]});
  }
  if (!connected) return false;

  IniFile.WriteString(kDbSettingsSection, kServerNameKey, ServerName);
  IniFile.WriteString(kDbSettingsSection, kDatabaseNameKey, DatabaseName);
  IniFile.WriteString(kDbSettingsSection, kEncKey, Enc ? "1" : "0");
  return true;
}

bool CheckConnection(const std::string& ServerName, const std::string& DatabaseName,
                     const TDatabaseLogins& Logins, const std::string& Driver,
                     long LoginTimeoutSeconds, os::TIniFile& IniFile) {
  TOdbcConnectionAttempt attempt(Driver.empty() ? kDefaultDatabaseDriver : Driver,
                                 LoginTimeoutSeconds);
  return CheckConnection(attempt, ServerName, DatabaseName, Logins, IniFile);
}

}  // namespace orva::database
