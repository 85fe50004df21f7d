// One SQL Server login (SQL Server authentication) of the three that the
// deployment supplies for the connection check. The password is a secret:
// nothing in the engine logs, shows or stores it.
#pragma once

#include <array>
#include <string>

namespace orva::database {

struct TDatabaseLogin {
  std::string UserName;
  std::string Password;
};

// The deployment's logins, tried in this order.
using TDatabaseLogins = std::array<TDatabaseLogin, 3>;

}  // namespace orva::database
