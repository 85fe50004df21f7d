/*
 * Turns a connection request into an ODBC connection string for the FreeTDS driver. The typed
 * server name is parsed first, and each keyword's value then passes through BracedValue, which
 * refuses any value that braces cannot carry. The password goes into the returned string but never
 * into an error message.
 */
#include "installer/database/connection_string.h"

#include "core/error.h"
#include "installer/database/server_name.h"

namespace orva::database {

std::string BracedValue(std::string_view value, std::string_view what) {
  // The two-character view is needed so that NUL is searched for as well; a plain "}\0" literal
  // would end at the NUL.
  if (value.find_first_of(std::string_view("}\0", 2)) != std::string_view::npos)
    throw Error(std::string("The ") + std::string(what) +
                " contains a character that cannot be passed to the database driver.");
  std::string out;
  out.reserve(value.size() + 2);
  out += '{';
  out += value;
  out += '}';
  return out;
}

std::string BuildConnectionString(std::string_view driver, const TConnectionRequest& request) {
  const TServerAddress address = ParseServerName(request.ServerName);
  const std::string server =
      address.Instance.empty() ? address.Host : address.Host + "\\" + address.Instance;

  std::string s;
  s += "Driver=" + BracedValue(driver, "database driver") + ";";
  s += "Server=" + BracedValue(server, "server name") + ";";
  // Port 0 means the instance's port is to be looked up, so no Port keyword is written.
  if (address.Port != 0) s += "Port=" + BracedValue(std::to_string(address.Port), "port") + ";";
  s += "Database=" + BracedValue(request.DatabaseName, "database name") + ";";
  s += "UID=" + BracedValue(request.Login.UserName, "user name") + ";";
  s += "PWD=" + BracedValue(request.Login.Password, "password") + ";";
  // Fixed here rather than left to freetds.conf, so that the attempt does not
  // depend on the machine's FreeTDS defaults.
  s += "TDS_Version=" + BracedValue(kTdsVersion, "TDS version") + ";";
  return s;
}

}  // namespace orva::database
