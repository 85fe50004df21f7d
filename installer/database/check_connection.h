// The database connection check behind the database page's Next and the
// command line: the deployment's three logins are tried in order against the
// typed server and database; when one connects, the server and database names
// and whether the first login failed ("Enc") go to the settings file. No user
// name or password is ever written.
#pragma once

#include <string>

#include "installer/database/connection_attempt.h"
#include "installer/database/database_login.h"
#include "installer/os/profile.h"

namespace orva::database {

inline constexpr const char* kDbSettingsSection = "DB Settings";
inline constexpr const char* kServerNameKey = "ServerName";
inline constexpr const char* kDatabaseNameKey = "DatabaseName";
inline constexpr const char* kEncKey = "Enc";

// Tries login 1, then 2, then 3 through `attempt`, each with the same server
// and database names. On the first that connects, writes "ServerName",
// "DatabaseName" and "Enc" ("0" when login 1 connected, "1" otherwise), in
// this order, into section "DB Settings" of `IniFile` and returns true. When
// none connects nothing is written and the result is false. A failing write
// throws orva::Error from TIniFile::WriteString; keys written before it stay.
bool CheckConnection(IConnectionAttempt& attempt, const std::string& ServerName,
                     const std::string& DatabaseName, const TDatabaseLogins& Logins,
                     os::TIniFile& IniFile);

// The same through ODBC with `Driver` (registered name or library path) and a
// login time-out in seconds per attempt.
bool CheckConnection(const std::string& ServerName, const std::string& DatabaseName,
                     const TDatabaseLogins& Logins, const std::string& Driver,
                     long LoginTimeoutSeconds, os::TIniFile& IniFile);

}  // namespace orva::database
