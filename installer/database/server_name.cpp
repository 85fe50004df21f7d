/*
 * Parses a typed server name from the right: a trailing ",port" is cut off first, then a
 * "\instance", and what remains is the host. For "db\SQL1, 1500" the result is host "db", port
 * 1500 and no instance. For a bare "db" the result is port 1433.
 */
#include "installer/database/server_name.h"

#include <charconv>

#include "core/error.h"

namespace orva::database {
namespace {

std::string_view Trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  // first is not npos here, so a non-blank character exists and find_last_not_of finds it.
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

}  // namespace

TServerAddress ParseServerName(std::string_view typed) {
  std::string_view rest = Trim(typed);
  TServerAddress address;

  if (const auto comma = rest.rfind(','); comma != std::string_view::npos) {
    const std::string_view port = Trim(rest.substr(comma + 1));
    int value = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // from_chars accepts no "+" or blanks, and the end check refuses trailing text such as "15a".
    if (port.empty() || ec != std::errc() || end != port.data() + port.size() || value < 1 ||
        value > 65535)
      throw Error("The server name has an invalid port.");
    address.Port = value;
    rest = Trim(rest.substr(0, comma));
  }

  if (const auto slash = rest.find('\\'); slash != std::string_view::npos) {
    const std::string_view instance = Trim(rest.substr(slash + 1));
    if (instance.empty()) throw Error("The server name has an empty instance name.");
    // A port names the listener directly; the instance is then not needed.
    if (address.Port == 0) address.Instance = instance;
    rest = Trim(rest.substr(0, slash));
  }

  if (rest.empty()) throw Error("The server name is empty.");
  address.Host = rest;
  if (address.Port == 0 && address.Instance.empty()) address.Port = kDefaultSqlServerPort;
  return address;
}

}  // namespace orva::database
