// One attempt to open a SQL Server connection, behind an interface so that the
// connection check's logic can also run against a double. The real attempt
// goes through ODBC (odbc_connection_attempt.h).
#pragma once

#include <string>

#include "installer/database/database_login.h"

namespace orva::database {

struct TConnectionRequest {
  std::string ServerName;    // as the user typed it
  std::string DatabaseName;  // as the user typed it
  TDatabaseLogin Login;
};

class IConnectionAttempt {
 public:
  virtual ~IConnectionAttempt() = default;

  // Opens a connection with `request` and closes it again at once. True when
  // it opened. Never throws for a failed connection: wrong server, database,
  // login, network or a name that cannot be passed on all give false.
  virtual bool Connect(const TConnectionRequest& request) = 0;

  // Why the last Connect failed, for the administrator: never holds the user
  // name or the password. Empty when there is nothing to say.
  virtual std::string LastDiagnostic() const { return {}; }

  // True when the last Connect failed before any login reached the server
  // (unreachable, name not resolved, TLS refused, time-out): another login
  // would fail the same way.
  virtual bool LastFailureIsTransport() const { return false; }
};

}  // namespace orva::database
