/*
 * Checks how a typed server name becomes Server and Port keywords, and how BuildConnectionString
 * encloses each value in braces. Values that braces cannot hold, and malformed server names, are
 * refused with an Error. ParseServerName refuses bad names, and BuildConnectionString produces the
 * full string checked here.
 */
#include "installer/database/connection_string.h"

#include <gtest/gtest.h>

#include "core/error.h"
#include "installer/database/server_name.h"

namespace orva::database {
namespace {

struct ServerCase {
  const char* typed;
  // The expected text between the preceding ";" and ";Database={Sales};".
  const char* serverAndPort;  // the part of the connection string it becomes
};

void PrintTo(const ServerCase& c, std::ostream* os) { *os << '"' << c.typed << '"'; }

class ServerNameForms : public ::testing::TestWithParam<ServerCase> {};

// Matching the surrounding separators fixes the keywords' place as well as their values.
TEST_P(ServerNameForms, BecomeServerAndPortKeywords) {
  const auto& c = GetParam();
  const std::string s = BuildConnectionString("FreeTDS", {c.typed, "Sales", {"app", "pw"}});
  EXPECT_NE(s.find(std::string(";") + c.serverAndPort + ";Database={Sales};"), std::string::npos)
      << s;
}

// No port gives 1433, and blanks around name and port are trimmed. A bare instance stays inside
// Server with no Port. An instance with a port drops the instance and uses the port.
INSTANTIATE_TEST_SUITE_P(
    Typed, ServerNameForms,
    ::testing::Values(ServerCase{"dbhost", "Server={dbhost};Port={1433}"},
                      ServerCase{" dbhost ", "Server={dbhost};Port={1433}"},
                      ServerCase{"dbhost,1500", "Server={dbhost};Port={1500}"},
                      ServerCase{"dbhost , 1500", "Server={dbhost};Port={1500}"},
                      ServerCase{"10.0.0.5,65535", "Server={10.0.0.5};Port={65535}"},
                      ServerCase{"dbhost\\SQLEXPRESS", "Server={dbhost\\SQLEXPRESS}"},
                      ServerCase{"dbhost\\SQLEXPRESS,1600", "Server={dbhost};Port={1600}"}));

// "dbhost,0" and "dbhost,65536" are refused while 65535 is accepted above, which bounds ports to
// 1..65535.
TEST(ServerName, MalformedNamesAreRefused) {
  for (const char* typed :
       {"", "   ", ",1433", "dbhost,", "dbhost,0", "dbhost,65536", "dbhost,14x3", "dbhost,-1",
        "dbhost\\", "\\SQLEXPRESS", "dbhost,1433;Port=1"}) {
    EXPECT_THROW(ParseServerName(typed), Error) << typed;
  }
}

// "{" and "=" inside a value stay inside its braces. The expected text fixes keyword order, the
// default port, TDS_Version and the trailing ";".
TEST(ConnectionString, EveryValueIsBracedSoSeparatorsStayInside) {
  const std::string s =
      BuildConnectionString("FreeTDS", {"dbhost", "a;Driver=x.so", {"u=1;PWD=x", "p;w{=d"}});
  EXPECT_EQ(s,
            "Driver={FreeTDS};Server={dbhost};Port={1433};Database={a;Driver=x.so};"
            "UID={u=1;PWD=x};PWD={p;w{=d};TDS_Version={7.4};");
}

// A "}" in any value, or a NUL in the user name, makes the call throw. The message says why but
// never repeats the value.
TEST(ConnectionString, ClosingBraceOrNulIsRefusedWithoutShowingTheValue) {
  const std::string secret = "s3cr}et";
  const TConnectionRequest requests[] = {
      {"dbhost", "Sales", {"app", secret}},
      {"dbhost", "Sa}les", {"app", "pw"}},
      {"db}host", "Sales", {"app", "pw"}},
      {"dbhost", "Sales", {std::string("ap\0p", 4), "pw"}},
  };
  for (const auto& r : requests) {
    try {
      BuildConnectionString("FreeTDS", r);
      ADD_FAILURE() << "accepted " << r.DatabaseName;
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()).find(secret), std::string::npos);
      EXPECT_NE(std::string(e.what()).find("cannot be passed"), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace orva::database
