/*
 * Opens one ODBC connection and closes it at once, keeping a masked diagnostic and a transport
 * flag when it fails. Connect builds the connection string, converts it to UTF-16, allocates an
 * environment and then a connection handle, sets the login time-out and calls SQLDriverConnectW.
 * Every failure path fills lastDiagnostic_ and returns false.
 */
#include "installer/database/odbc_connection_attempt.h"

#include <sqlext.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <vector>

#include "core/ascii.h"
#include "core/error.h"
#include "installer/database/connection_string.h"
#include "installer/database/odbc_handle.h"
#include "installer/database/odbc_text.h"

namespace orva::database {
namespace {

// `text` with every occurrence of `secret`, in any letter case, replaced by
// "***".
std::string Masked(std::string text, std::string_view secret) {
  // An empty secret would match at every position, so the text is returned unchanged.
  if (secret.empty()) return text;
  const auto same = [](char a, char b) { return ascii::ToLower(a) == ascii::ToLower(b); };
  std::string out;
  auto from = text.cbegin();
  for (;;) {
    const auto hit = std::search(from, text.cend(), secret.begin(), secret.end(), same);
    out.append(from, hit);
    if (hit == text.cend()) return out;
    out += "***";
    // The search resumes just past each match, so with secret "sa" the text "user 'SA'." becomes
    // "user '***'.".
    from = hit + static_cast<std::ptrdiff_t>(secret.size());
  }
}

// The diagnostic records of `handle`, with the credentials masked (the longer
// first, so that one holding the other is masked whole). `transport` becomes
// true when there are records and each is of a connection class.
std::string Diagnostics(const TOdbcHandle& handle, const TDatabaseLogin& login,
                        bool* transport = nullptr) {
  std::string out;
  bool allConnection = true;
  bool any = false;
  // Records are numbered from 1, and SQLGetDiagRecW stops succeeding after the last one
  // (SQL_NO_DATA).
  for (SQLSMALLINT i = 1;; ++i) {
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLWCHAR message[1024] = {};
    SQLSMALLINT length = 0;
    const SQLRETURN rc = SQLGetDiagRecW(handle.Type(), handle.Get(), i, state, &native, message,
                                        static_cast<SQLSMALLINT>(std::size(message)), &length);
    if (!SQL_SUCCEEDED(rc)) break;
    if (!out.empty()) out += "; ";
    const std::string sqlState = FromOdbcWide(state, 5);
    any = true;
    // This is a prefix test: "08S01" keeps the flag and "28000" clears it. When there are no
    // records, `any` keeps the result false.
    if (sqlState.rfind("08", 0) != 0 && sqlState != "HYT00" && sqlState != "HYT01")
      allConnection = false;
    out += sqlState;
    out += " [" + std::to_string(native) + "]";
    const std::size_t shown =
        std::min<std::size_t>(std::max<SQLSMALLINT>(length, 0), std::size(message) - 1);
    const bool passwordFirst = login.Password.size() > login.UserName.size();
    const std::string& first = passwordFirst ? login.Password : login.UserName;
    const std::string& second = passwordFirst ? login.UserName : login.Password;
    // The longer credential is masked first: for user "sa" and password "sa99", masking "sa" first
    // would leave "***99".
    out += " " + Masked(Masked(FromOdbcWide(message, shown), first), second);
  }
  if (transport != nullptr) *transport = any && allConnection;
  return out;
}

}  // namespace

TOdbcConnectionAttempt::TOdbcConnectionAttempt(std::string driver, long loginTimeoutSeconds)
    : driver_(std::move(driver)), loginTimeoutSeconds_(std::max(0L, loginTimeoutSeconds)) {}

bool TOdbcConnectionAttempt::Connect(const TConnectionRequest& request) {
  // Both are cleared first so that a failure carries no reason or flag over from the previous
  // call.
  lastDiagnostic_.clear();
  lastTransport_ = false;
  std::string connectionString;
  try {
    connectionString = BuildConnectionString(driver_, request);
  } catch (const Error& e) {
    lastDiagnostic_ = e.what();
    return false;
  }

  std::vector<SQLWCHAR> wide = ToOdbcWide(connectionString);
  // The length passed to SQLDriverConnectW is a SQLSMALLINT, so the string must stay below 32767
  // units.
  if (wide.size() > 32767) {
    lastDiagnostic_ = "The connection settings are too long for the database driver.";
    return false;
  }

  TOdbcHandle env = TOdbcHandle::Allocate(SQL_HANDLE_ENV, SQL_NULL_HANDLE);
  if (!env) {
    lastDiagnostic_ = "The ODBC driver manager could not be initialised.";
    return false;
  }
  // The ODBC version must be set on the environment before a connection handle is allocated under
  // it.
  SQLSetEnvAttr(env.Get(), SQL_ATTR_ODBC_VERSION,
                reinterpret_cast<SQLPOINTER>(static_cast<std::uintptr_t>(SQL_OV_ODBC3)), 0);
  TOdbcHandle dbc = TOdbcHandle::Allocate(SQL_HANDLE_DBC, env.Get());
  if (!dbc) {
    lastDiagnostic_ = Diagnostics(env, request.Login);
    return false;
  }
  SQLSetConnectAttr(dbc.Get(), SQL_ATTR_LOGIN_TIMEOUT,
                    reinterpret_cast<SQLPOINTER>(static_cast<std::uintptr_t>(loginTimeoutSeconds_)),
                    SQL_IS_UINTEGER);

  const SQLRETURN rc =
      SQLDriverConnectW(dbc.Get(), nullptr, wide.data(), static_cast<SQLSMALLINT>(wide.size() - 1),
                        nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(rc)) {
    lastDiagnostic_ = Diagnostics(dbc, request.Login, &lastTransport_);
    if (lastDiagnostic_.empty()) lastDiagnostic_ = "The connection could not be opened.";
    return false;
  }
  // The check only needs to know that the login is accepted.
  SQLDisconnect(dbc.Get());
  return true;
}

}  // namespace orva::database
