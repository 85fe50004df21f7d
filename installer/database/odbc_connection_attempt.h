// The connection attempt through ODBC (unixODBC with the FreeTDS driver):
// SQL Server authentication, no login prompt, a login time-out, and the
// connection closed again as soon as it opened. The reason for the last
// failure is kept as a diagnostic that never contains the user name or the
// password.
#pragma once

#include <string>

#include "installer/database/connection_attempt.h"

namespace orva::database {

// The driver used when the deployment names none: the FreeTDS ODBC driver as
// registered with the driver manager.
inline constexpr const char* kDefaultDatabaseDriver = "FreeTDS";

class TOdbcConnectionAttempt final : public IConnectionAttempt {
 public:
  // `driver` is a registered driver name or the path of the driver library.
  // `loginTimeoutSeconds` bounds connecting and logging in together; 0 leaves
  // the driver's own limit.
  explicit TOdbcConnectionAttempt(std::string driver = kDefaultDatabaseDriver,
                                  long loginTimeoutSeconds = 15);

  bool Connect(const TConnectionRequest& request) override;

  // Why the last Connect failed ("SQLSTATE [native error] message", records
  // separated by "; "); empty after a success. The user name and the password
  // are replaced by "***" wherever a message text holds them.
  std::string LastDiagnostic() const override { return lastDiagnostic_; }
  // Every diagnostic record of the failure is of the connection classes
  // (SQLSTATE 08xxx, or HYT00/HYT01 for a time-out): the server never judged
  // the login.
  bool LastFailureIsTransport() const override { return lastTransport_; }

 private:
  std::string driver_;
  long loginTimeoutSeconds_;
  std::string lastDiagnostic_;
  bool lastTransport_ = false;
};

}  // namespace orva::database
