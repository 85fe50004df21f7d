// The database connection check behind the database page's Next and the
// command line: the deployment's three logins are tried in order against the
// typed server and database; when one connects, the server and database names
// and whether the first login failed ("Enc") go to the settings file. No user
// name or password is ever written, and no outcome names one.
#pragma once

#include <stop_token>
#include <string>
#include <vector>

#include "installer/database/connection_attempt.h"
#include "installer/database/database_login.h"
#include "os/profile.h"

namespace orva::database {

inline constexpr const char* kDbSettingsSection = "DB Settings";
inline constexpr const char* kServerNameKey = "ServerName";
inline constexpr const char* kDatabaseNameKey = "DatabaseName";
inline constexpr const char* kEncKey = "Enc";

// What became of one login of the check.
struct TLoginOutcome {
  enum TKind { Skipped, Failed, Connected };
  int Number = 0;  // 1-based position in the deployment's list
  TKind Kind = Failed;
  std::string Diagnostic;  // why it failed; never holds a user name or password
};

struct TLoginsTried {
  // One entry per login looked at, in order, up to the one that connected.
  std::vector<TLoginOutcome> Logins;
  bool Cancelled = false;  // stop was requested before a login connected
  // Why no login was tried at all (a server name that cannot be used).
  std::string Refusal;
  // Logins left untried because an earlier one could not reach the server,
  // which no other login changes.
  std::vector<int> Unreached;

  bool Connected() const;
  // "0" when login 1 connected, "1" when a later one did.
  std::string Enc() const;
  // One line per login: "Login 2: <why it failed>" or "Login 3: skipped, no
  // user name"; then one line for the logins not tried after the server could
  // not be reached ("Logins 2 and 3: not tried, ..."); or the refusal alone.
  // For the administrator, so it names no credential.
  std::vector<std::string> Lines() const;
};

// Tries login 1, then 2, then 3 through `attempt`, each with the same server
// and database names, and stops at the first that connects. A login without a
// user name is not configured and is skipped. A server name that cannot be
// used (empty, say) is refused before any attempt. When an attempt fails
// without reaching the server (IConnectionAttempt::LastFailureIsTransport),
// the logins after it are not tried: they would wait and fail the same way.
// A stop request is looked at before each attempt; an attempt already under
// way runs to its end (bounded by the driver's login time-out).
TLoginsTried TryLogins(IConnectionAttempt& attempt, const std::string& ServerName,
                       const std::string& DatabaseName, const TDatabaseLogins& Logins,
                       std::stop_token Stop = {});

// Writes "ServerName", "DatabaseName" and "Enc", in this order, into section
// "DB Settings" of `IniFile`. A failing write throws orva::Error from
// TIniFile::WriteString; keys written before it stay.
void WriteDbSettings(os::TIniFile& IniFile, const std::string& ServerName,
                     const std::string& DatabaseName, const std::string& Enc);

// TryLogins, then WriteDbSettings when a login connected; true when one did.
// When none connects nothing is written. `tried`, when given, receives the
// outcomes.
bool CheckConnection(IConnectionAttempt& attempt, const std::string& ServerName,
                     const std::string& DatabaseName, const TDatabaseLogins& Logins,
                     os::TIniFile& IniFile, TLoginsTried* tried = nullptr,
                     std::stop_token Stop = {});

// The same through ODBC with `Driver` (registered name or library path) and a
// login time-out in seconds per attempt.
bool CheckConnection(const std::string& ServerName, const std::string& DatabaseName,
                     const TDatabaseLogins& Logins, const std::string& Driver,
                     long LoginTimeoutSeconds, os::TIniFile& IniFile,
                     TLoginsTried* tried = nullptr);

}  // namespace orva::database
