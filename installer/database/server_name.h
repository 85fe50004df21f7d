// SQL Server names as users type them: "host", "host\instance" and
// "host,port" (also "host\instance,port", where the port wins, as with SQL
// Server's own clients).
#pragma once

#include <string>
#include <string_view>

namespace orva::database {

// The default instance listens here when no port or instance is named.
inline constexpr int kDefaultSqlServerPort = 1433;

struct TServerAddress {
  std::string Host;
  std::string Instance;  // empty for the default instance or when a port is given
  int Port = 0;          // 0 when the instance's port is to be looked up
};

// Splits a typed server name. Surrounding blanks are ignored. Throws
// orva::Error for an empty host, an empty instance or a port that is not a
// number from 1 to 65535.
TServerAddress ParseServerName(std::string_view typed);

}  // namespace orva::database
