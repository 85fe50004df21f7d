/*
 * Tries the configured logins in order against one server and database, records what became of
 * each, and writes the settings only when one connects. TryLogins produces a TLoginsTried, which
 * Connected, Enc and Lines then read. CheckConnection chains TryLogins and WriteDbSettings, and
 * the ODBC overload builds the real attempt and forwards to it.
 */
#include "installer/database/check_connection.h"

#include "core/error.h"
#include "installer/database/odbc_connection_attempt.h"
#include "installer/database/server_name.h"

namespace orva::database {

bool TLoginsTried::Connected() const {
  // Only the last entry can be Connected, since TryLogins returns as soon as a login connects.
  return !Logins.empty() && Logins.back().Kind == TLoginOutcome::Connected;
}

std::string TLoginsTried::Enc() const {
  // Example: login 1 skipped and login 2 connected gives "1"; no connection at all also gives "1".
  return Connected() && Logins.back().Number == 1 ? "0" : "1";
}

std::vector<std::string> TLoginsTried::Lines() const {
  // A refusal means no login was tried, so it is the only line.
  if (!Refusal.empty()) return {Refusal};
  std::vector<std::string> lines;
  for (const TLoginOutcome& login : Logins) {
    std::string line = "Login " + std::to_string(login.Number) + ": ";
    switch (login.Kind) {
      case TLoginOutcome::Skipped:
        line += "skipped, no user name";
        break;
      case TLoginOutcome::Connected:
        line += "connected";
        break;
      case TLoginOutcome::Failed:
        line += login.Diagnostic.empty() ? "refused" : login.Diagnostic;
        break;
    }
    lines.push_back(std::move(line));
  }
  if (!Unreached.empty()) {
    std::string numbers;
    for (std::size_t i = 0; i < Unreached.size(); ++i) {
      // Joins the numbers as a list: {2,3} gives "2 and 3", {1,2,3} gives "1, 2 and 3".
      if (i > 0) numbers += i + 1 == Unreached.size() ? " and " : ", ";
      numbers += std::to_string(Unreached[i]);
    }
    lines.push_back((Unreached.size() == 1 ? "Login " : "Logins ") + numbers +
                    ": not tried, the server was not reached and another login cannot change "
                    "that");
  }
  return lines;
}

TLoginsTried TryLogins(IConnectionAttempt& attempt, const std::string& ServerName,
                       const std::string& DatabaseName, const TDatabaseLogins& Logins,
                       std::stop_token Stop) {
  TLoginsTried tried;
  try {
    // Parsed only to refuse an unusable name early; the attempt gets the name as typed.
    ParseServerName(ServerName);
  } catch (const Error& refused) {
    tried.Refusal = refused.what();  // the one reason, said once
    return tried;
  }
  bool unreached = false;
  for (std::size_t i = 0; i < Logins.size(); ++i) {
    TLoginOutcome outcome;
    outcome.Number = static_cast<int>(i) + 1;
    // Skipping comes before the unreached test, so an unconfigured login after a transport failure
    // is listed as skipped, not unreached.
    if (Logins[i].UserName.empty()) {
      outcome.Kind = TLoginOutcome::Skipped;
      tried.Logins.push_back(outcome);
      continue;
    }
    if (unreached) {
      tried.Unreached.push_back(outcome.Number);
      continue;
    }
    // Stop is checked only before a real attempt; skipped and unreached logins are still recorded
    // after it.
    if (Stop.stop_requested()) {
      tried.Cancelled = true;
      return tried;
    }
    const bool connected = attempt.Connect({ServerName, DatabaseName, Logins[i]});
    outcome.Kind = connected ? TLoginOutcome::Connected : TLoginOutcome::Failed;
    if (!connected) {
      outcome.Diagnostic = attempt.LastDiagnostic();
      // A transport failure marks every later configured login as unreached.
      unreached = attempt.LastFailureIsTransport();
    }
    tried.Logins.push_back(outcome);
    if (connected) return tried;
  }
  // A stop that came during the last attempt is still reported.
  tried.Cancelled = Stop.stop_requested();
  return tried;
}

void WriteDbSettings(os::TIniFile& IniFile, const std::string& ServerName,
                     const std::string& DatabaseName, const std::string& Enc) {
  IniFile.WriteString(kDbSettingsSection, kServerNameKey, ServerName);
  IniFile.WriteString(kDbSettingsSection, kDatabaseNameKey, DatabaseName);
  IniFile.WriteString(kDbSettingsSection, kEncKey, Enc);
}

bool CheckConnection(IConnectionAttempt& attempt, const std::string& ServerName,
                     const std::string& DatabaseName, const TDatabaseLogins& Logins,
                     os::TIniFile& IniFile, TLoginsTried* tried, std::stop_token Stop) {
  TLoginsTried outcome = TryLogins(attempt, ServerName, DatabaseName, Logins, Stop);
  const bool connected = outcome.Connected();
  const std::string enc = outcome.Enc();
  // Moved only after Connected and Enc have read it.
  if (tried != nullptr) *tried = std::move(outcome);
  if (!connected) return false;
  WriteDbSettings(IniFile, ServerName, DatabaseName, enc);
  return true;
}

bool CheckConnection(const std::string& ServerName, const std::string& DatabaseName,
                     const TDatabaseLogins& Logins, const std::string& Driver,
                     long LoginTimeoutSeconds, os::TIniFile& IniFile, TLoginsTried* tried) {
  // An empty driver name falls back to the default driver; the call below passes no stop token, so
  // this overload is not cancelled between logins.
  TOdbcConnectionAttempt attempt(Driver.empty() ? kDefaultDatabaseDriver : Driver,
                                 LoginTimeoutSeconds);
  return CheckConnection(attempt, ServerName, DatabaseName, Logins, IniFile, tried);
}

}  // namespace orva::database
