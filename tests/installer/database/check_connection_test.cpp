// The connection check through unixODBC and the real FreeTDS driver, against
// the login responder on loopback.
#include "installer/database/check_connection.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "core/error.h"
#include "installer/database/odbc_connection_attempt.h"
#include "installer/deployment_settings.h"
#include "tests/support/sandbox.h"
#include "tests/support/tds/tds_responder.h"

namespace orva::database {
namespace {

using test::tds::Account;
using test::tds::TdsResponder;

// Shaped as deployments supply them: user A without a password, user A with
// an 11-character password, user B with a 9-character password.
const TDatabaseLogins kLogins = {
    {{"orva_app", ""}, {"orva_app", "Enc-Pass-11"}, {"orva_svc", "Svc-Pass9"}}};

// Joins the loopback address and the responder's port in the "host,port" form, which the check
// turns into separate Server and Port keywords.
std::string ServerFor(const TdsResponder& responder) {
  return "127.0.0.1," + std::to_string(responder.Port());
}

// A loopback socket that never answers a login (listening, never accepting),
// or with `listening` false a port where nothing listens.
class DeadServer {
 public:
  // Binding to port 0 lets the system pick a free loopback port. Listening with nothing ever
  // accepting lets the kernel finish the TCP handshake while no login is ever answered, so only
  // the login time-out ends an attempt. Closing at once leaves a port that was free a moment ago
  // with nothing on it, so a connection is refused.
  explicit DeadServer(bool listening) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len), 0);
    // After binding to port 0, only getsockname tells which port was chosen.
    EXPECT_EQ(::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    port_ = ntohs(addr.sin_port);
    if (listening) {
      EXPECT_EQ(::listen(fd_, 8), 0);
    } else {
      ::close(fd_);
      // Marks the socket as already closed, so the destructor does not close it a second time.
      fd_ = -1;
    }
  }
  ~DeadServer() {
    if (fd_ >= 0) ::close(fd_);
  }
  std::string Server() const { return "127.0.0.1," + std::to_string(port_); }

 private:
  // -1 once the non-listening variant has closed its socket.
  int fd_;
  std::uint16_t port_ = 0;
};

// Fixture for the checks against the real driver. Each test gets a sandbox plus a FreeTDS
// configuration that holds nothing, so the results depend only on what the test passes in.
class DatabaseCheck : public test::Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    // FreeTDS also reads freetds.conf and TDS* variables; keep the machine's out.
    setenv("FREETDSCONF", WriteFile("freetds.conf", "[global]\n").c_str(), 1);
    // Sandbox::SetUp must run first, because WriteFile writes into the sandbox it prepares.
    for (const char* name : {"TDSVER", "TDSPORT", "TDSHOST", "TDSDUMP", "TDSQUERY"}) unsetenv(name);
  }
  void TearDown() override {
    // FREETDSCONF points into this test's sandbox, so it is removed before the sandbox goes away.
    unsetenv("FREETDSCONF");
    Sandbox::TearDown();
  }

  // The tests create this file with WriteFile("root/ORVA.ini", ...) and open it through this path,
  // so the two must name the same file.
  std::string IniPath() const { return (Root() / "ORVA.ini").string(); }

  // The settings file as a previous run left it; the check must keep all of it.
  static constexpr const char* kEarlierSettings =
      "[General]\r\nLanguage=de\r\n[DB Settings]\r\nServerName=old\r\nTimeout=30\r\n";
};

struct PositionCase {
  int connecting;  // 1-based login that the server accepts
  // The Enc value expected in [DB Settings]: "0" when login 1 connects and "1" when login 2 or 3
  // does.
  const char* enc;
};

// Names each instance after the login that connects, for gtest's output.
void PrintTo(const PositionCase& c, std::ostream* os) { *os << "login " << c.connecting; }

class LoginPosition : public DatabaseCheck, public ::testing::WithParamInterface<PositionCase> {};

// The responder knows only the login at the chosen position, so every earlier login is refused.
// For connecting = 2 it holds ("orva_app", "Enc-Pass-11"): the first attempt, with an empty
// password, is refused, the second is accepted, and no third is made.
TEST_P(LoginPosition, FirstAcceptedLoginDecidesEncAndStopsTheSearch) {
  const auto& c = GetParam();
  // Turns the 1-based position into an index into kLogins.
  const auto& accepted = kLogins[static_cast<std::size_t>(c.connecting - 1)];
  TdsResponder responder({{accepted.UserName, accepted.Password, "Sales"}});
  WriteFile("root/ORVA.ini", "");
  os::TIniFile ini(IniPath());

  ASSERT_TRUE(
      CheckConnection(ServerFor(responder), "Sales", kLogins, kDefaultDatabaseDriver, 5, ini));

  // The responder records refused attempts as well, in the order they arrived. Their count proves
  // the search stopped at the first acceptance.
  const auto attempts = responder.Attempts();
  ASSERT_EQ(static_cast<int>(attempts.size()), c.connecting);
  for (std::size_t i = 0; i < attempts.size(); ++i) {
    EXPECT_EQ(attempts[i].UserName, kLogins[i].UserName) << i;
    EXPECT_EQ(attempts[i].Password, kLogins[i].Password) << i;
    EXPECT_EQ(attempts[i].Database, "Sales") << i;
  }
  EXPECT_EQ(ini.ReadString("DB Settings", "ServerName", "?"), ServerFor(responder));
  EXPECT_EQ(ini.ReadString("DB Settings", "DatabaseName", "?"), "Sales");
  EXPECT_EQ(ini.ReadString("DB Settings", "Enc", "?"), c.enc);

  // The raw text is read to check key order and secrets, which ReadString cannot show.
  const std::string text = ReadFile(IniPath());
  const auto server = text.find("ServerName=");
  const auto database = text.find("DatabaseName=");
  const auto enc = text.find("Enc=");
  ASSERT_NE(enc, std::string::npos) << text;
  // Order ServerName, DatabaseName, Enc. Enc was asserted present above, and a missing ServerName
  // or DatabaseName (npos) fails these comparisons.
  EXPECT_LT(server, database) << text;
  EXPECT_LT(database, enc) << text;
  // Every login is checked, not only the accepted one: neither user name nor any password may
  // reach the settings file.
  for (const auto& login : kLogins) {
    EXPECT_EQ(text.find(login.UserName), std::string::npos) << text;
    // An empty password is skipped because find("") always returns 0.
    if (!login.Password.empty()) {
      EXPECT_EQ(text.find(login.Password), std::string::npos) << text;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Logins, LoginPosition,
                         ::testing::Values(PositionCase{1, "0"}, PositionCase{2, "1"},
                                           PositionCase{3, "1"}));

struct RefusalCase {
  const char* name;
  std::vector<Account> accounts;
  const char* typedDatabase;
  const char* errorNumber;  // in the diagnostic of a single attempt with login 2
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class Refusal : public DatabaseCheck, public ::testing::WithParamInterface<RefusalCase> {};

// The full check must try all three logins, return false and leave the settings file byte for byte
// as it was. A single direct attempt then shows the diagnostic the administrator would read.
TEST_P(Refusal, AllThreeLoginsFailAndNothingIsWritten) {
  const auto& c = GetParam();
  TdsResponder responder(c.accounts);
  WriteFile("root/ORVA.ini", kEarlierSettings);
  os::TIniFile ini(IniPath());

  EXPECT_FALSE(CheckConnection(ServerFor(responder), c.typedDatabase, kLogins,
                               kDefaultDatabaseDriver, 5, ini));
  // A refusal by the server lets the next login try, so all three reach it. This differs from an
  // unreachable server.
  EXPECT_EQ(responder.LoginCount(), 3);
  // Compares the whole text, CRLF endings included, so even a rewrite with the same keys would
  // fail.
  EXPECT_EQ(ReadFile(IniPath()), kEarlierSettings);

  TOdbcConnectionAttempt attempt(kDefaultDatabaseDriver, 5);
  // Login 2 is used because it has a non-empty password whose absence from the diagnostic can be
  // checked.
  EXPECT_FALSE(attempt.Connect({ServerFor(responder), c.typedDatabase, kLogins[1]}));
  const std::string diagnostic = attempt.LastDiagnostic();
  EXPECT_NE(diagnostic.find(c.errorNumber), std::string::npos) << diagnostic;
  EXPECT_EQ(diagnostic.find(kLogins[1].UserName), std::string::npos) << diagnostic;
  EXPECT_EQ(diagnostic.find(kLogins[1].Password), std::string::npos) << diagnostic;
}

// WrongDatabase: every login is known, but for "Sales" only, while "Archive" is typed.
// NoLoginKnown: no login matches. The lambda names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Server, Refusal,
    ::testing::Values(RefusalCase{"WrongDatabase",
                                  {{"orva_app", "", "Sales"},
                                   {"orva_app", "Enc-Pass-11", "Sales"},
                                   {"orva_svc", "Svc-Pass9", "Sales"}},
                                  "Archive",
                                  "[4060]"},
                      RefusalCase{
                          "NoLoginKnown", {{"someone", "else", "Sales"}}, "Sales", "[18456]"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Covers both dead-server kinds. A one-second login time-out keeps the silent, listening case
// short.
TEST_F(DatabaseCheck, UnreachableServerFailsWithoutWriting) {
  WriteFile("root/ORVA.ini", kEarlierSettings);
  os::TIniFile ini(IniPath());
  for (bool listening : {false, true}) {
    // Listening but silent: only the login time-out ends each attempt.
    DeadServer dead(listening);
    // Passed by pointer so the check fills in what it did with each login.
    TLoginsTried tried;
    EXPECT_FALSE(
        CheckConnection(dead.Server(), "Sales", kLogins, kDefaultDatabaseDriver, 1, ini, &tried))
        << listening;
    // The server was never reached: the other logins would only wait as long.
    EXPECT_EQ(tried.Logins.size(), 1u) << listening;
    // The 1-based numbers of the logins never tried.
    EXPECT_EQ(tried.Unreached, (std::vector<int>{2, 3})) << listening;
    // Even with no answer from the server, a direct attempt leaves a diagnostic to show.
    TOdbcConnectionAttempt attempt(kDefaultDatabaseDriver, 1);
    EXPECT_FALSE(attempt.Connect({dead.Server(), "Sales", kLogins[0]}));
    EXPECT_FALSE(attempt.LastDiagnostic().empty());
  }
  // Checked once, after both rounds, so neither kind of failure wrote anything.
  EXPECT_EQ(ReadFile(IniPath()), kEarlierSettings);
}

// What the administrator reads per login when none connects: the reason of
// each, so that a wrong port, an unknown database, a refused login and a
// password the driver cannot take are told apart; never a user name or a
// password.
TEST_F(DatabaseCheck, EachLoginSaysWhatHappened) {
  struct Case {
    const char* name;
    TDatabaseLogins logins;
    bool serverUp;
    const char* database;
    std::vector<const char*> lines;  // a part of each login's line, in order
    int attempts;                    // logins the server received
  };
  // The server knows the three logins, for the database "Sales" only.
  std::vector<Account> accounts;
  for (const auto& login : kLogins) accounts.push_back({login.UserName, login.Password, "Sales"});
  // Login 2's password holds "}", which cannot be enclosed, so it never reaches the server. Logins
  // 1 and 3 are refused for their passwords, giving 2 server attempts.
  const TDatabaseLogins braced = {
      {{"orva_app", "x"}, {"orva_app", "Enc}Pass-11"}, {"orva_svc", "Svc-Pass8"}}};
  // Login 2 has no user name and is skipped without an attempt. Login 3 is refused for its empty
  // password.
  const TDatabaseLogins secondEmpty = {{{"orva_app", "x"}, {"", "Enc-Pass-11"}, {"orva_svc", ""}}};
  // The right user names with wrong passwords, so each login is refused by the server.
  const TDatabaseLogins wrongPasswords = {
      {{"orva_app", "bad"}, {"orva_app", "Enc-Pass-12"}, {"orva_svc", "Svc-Pass0"}}};
  // For "wrong port" login 1 fails and one combined line covers logins 2 and 3. For "refused
  // login" the server's message arrives with the user name masked as '***'.
  const Case cases[] = {
      {"wrong port", kLogins, false, "Sales", {"[20009]", "Logins 2 and 3: not tried"}, 0},
      {"unknown database", kLogins, true, "Archive", {"[4060]", "[4060]", "[4060]"}, 3},
      {"refused login",
       wrongPasswords,
       true,
       "Sales",
       {"Login failed for user '***'.", "[18456]", "[18456]"},
       3},
      {"brace in a password",
       braced,
       true,
       "Sales",
       {"[18456]", "password contains a character that cannot be passed", "[18456]"},
       2},
      {"login without user name",
       secondEmpty,
       true,
       "Sales",
       {"[18456]", "skipped, no user name", "[18456]"},
       2},
  };
  for (const Case& c : cases) {
    TdsResponder responder(accounts);
    // Built in every round but used only when serverUp is false, as a port where nothing listens.
    DeadServer dead(false);
    const std::string server = c.serverUp ? ServerFor(responder) : dead.Server();
    TOdbcConnectionAttempt attempt(kDefaultDatabaseDriver, 5);
    // TryLogins runs the search without touching a settings file and returns one record per login.
    const TLoginsTried tried = TryLogins(attempt, server, c.database, c.logins);
    EXPECT_FALSE(tried.Connected()) << c.name;
    const std::vector<std::string> lines = tried.Lines();
    ASSERT_EQ(lines.size(), c.lines.size()) << c.name;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // An expected part starting with "Login" carries its own prefix, as the combined "Logins 2
      // and 3" line does. Every other line must start with "Login <i+1>: ".
      if (std::string(c.lines[i]).rfind("Login", 0) != 0) {  // else the part holds the prefix
        EXPECT_EQ(lines[i].rfind("Login " + std::to_string(i + 1) + ": ", 0), 0u) << lines[i];
      }
      EXPECT_NE(lines[i].find(c.lines[i]), std::string::npos) << c.name << ": " << lines[i];
      // Each line is checked against every login of the case, so no line may show another login's
      // name or password either.
      for (const auto& login : c.logins) {
        if (!login.UserName.empty()) {
          EXPECT_EQ(lines[i].find(login.UserName), std::string::npos);
        }
        if (!login.Password.empty()) {
          EXPECT_EQ(lines[i].find(login.Password), std::string::npos);
        }
      }
    }
    EXPECT_EQ(responder.LoginCount(), c.attempts) << c.name;
  }
}

// The stop is requested before TryLogins starts, so it must report the cancellation without
// sending a single login.
TEST_F(DatabaseCheck, StopIsHonouredBetweenLogins) {
  TdsResponder responder({{"someone", "else", "Sales"}});
  std::stop_source stop;
  stop.request_stop();
  TOdbcConnectionAttempt attempt(kDefaultDatabaseDriver, 5);
  const TLoginsTried tried =
      TryLogins(attempt, ServerFor(responder), "Sales", kLogins, stop.get_token());
  EXPECT_TRUE(tried.Cancelled);
  EXPECT_FALSE(tried.Connected());
  EXPECT_EQ(responder.LoginCount(), 0);
}

// Passwords as the deployment file spells them reach the server exactly:
// ";" and "#" inside a value, blanks kept by quotes, blanks around a bare
// value dropped.
TEST_F(DatabaseCheck, DeploymentFileValuesReachTheServer) {
  struct Case {
    const char* line;
    const char* password;
  };
  // Blanks and ";" or "#" inside a bare value stay. Blanks around a bare value are dropped. Quotes
  // keep blanks, and "" gives an empty password.
  const Case cases[] = {
      {"Login1Password=pa ;ss", "pa ;ss"},
      {"Login1Password=  #secret; ", "#secret;"},
      {"Login1Password=\" pa;ss# \"", " pa;ss# "},
      {"Login1Password=\"\"", ""},
  };
  for (const Case& c : cases) {
    TdsResponder responder({{"orva_app", c.password, "Sales"}});
    // The blanks around " orva_app " must be trimmed, as the checked user name shows.
    const auto file = WriteFile(
        "deployment.ini", std::string("[Database]\nLogin1User = orva_app \n") + c.line + "\n");
    const TDeploymentSettings settings = LoadDeploymentSettings(file.string());
    // A fresh, empty settings file for each case.
    WriteFile("root/ORVA.ini", "");
    os::TIniFile ini(IniPath());
    EXPECT_TRUE(CheckConnection(ServerFor(responder), "Sales", settings.Logins,
                                kDefaultDatabaseDriver, 5, ini))
        << c.line;
    const auto attempts = responder.Attempts();
    // Login 1 connects, so the search stops and the unset logins 2 and 3 never reach the server.
    ASSERT_EQ(attempts.size(), 1u) << c.line;
    EXPECT_EQ(attempts[0].UserName, "orva_app");
    EXPECT_EQ(attempts[0].Password, c.password) << c.line;
  }
}

// A driver name that unixODBC cannot load fails before any connection, so the responder sees no
// login.
TEST_F(DatabaseCheck, TheDeploymentsDriverIsTheOneLoaded) {
  TdsResponder responder({{"orva_app", "", "Sales"}});
  TOdbcConnectionAttempt attempt("ORVA No Such Driver", 5);
  EXPECT_FALSE(attempt.Connect({ServerFor(responder), "Sales", kLogins[0]}));
  EXPECT_FALSE(attempt.LastDiagnostic().empty());
  EXPECT_EQ(responder.LoginCount(), 0);
}

// One attempt object is reused for three connects, each a separate login. The instance form with a
// port still reaches the loopback port, because the port is used and the instance dropped.
TEST_F(DatabaseCheck, ServerNameFormsReachTheServer) {
  TdsResponder responder({{"orva_app", "", "Sales"}});
  const std::string port = std::to_string(responder.Port());
  TOdbcConnectionAttempt attempt;
  for (const std::string& typed :
       {"127.0.0.1," + port, " 127.0.0.1 , " + port, "127.0.0.1\\SQLEXPRESS," + port}) {
    EXPECT_TRUE(attempt.Connect({typed, "Sales", kLogins[0]}))
        << typed << ": " << attempt.LastDiagnostic();
  }
  EXPECT_EQ(responder.LoginCount(), 3);
}

// Values that would add or change keywords if they were not enclosed, and
// non-ASCII text, reach the server exactly as given.
TEST_F(DatabaseCheck, ValuesArriveVerbatimAndCannotInjectKeywords) {
  struct Case {
    std::string database;
    TDatabaseLogin login;
  };
  // The first three cases would become a login as orva_svc, or point at another server, if their
  // values left their braces. The last checks non-ASCII text in the database and the password.
  const Case cases[] = {
      {"Sales;UID=orva_svc;PWD=Svc-Pass9", kLogins[0]},
      {"Sales", {"orva_app", "x;UID=orva_svc;PWD=Svc-Pass9;Database=Sales"}},
      {"Sales", {"orva_app;Server=127.0.0.2", "{x;Port=1"}},
      {"Bücher", {"orva_app", "Pässwort-ÄÖÜ"}},
  };
  // The responder accepts the very login an injection would produce, so any leak would show up as
  // an acceptance.
  TdsResponder responder(
      {{"orva_svc", "Svc-Pass9", "Sales"}, {"orva_app", "Pässwort-ÄÖÜ", "Bücher"}});
  TOdbcConnectionAttempt attempt;
  for (const auto& c : cases) {
    const bool accepted = attempt.Connect({ServerFor(responder), c.database, c.login});
    // Each connect adds exactly one attempt, as the final count of 4 confirms, so back() is the
    // one just made.
    const auto attempts = responder.Attempts();
    ASSERT_FALSE(attempts.empty());
    EXPECT_EQ(attempts.back().UserName, c.login.UserName);
    EXPECT_EQ(attempts.back().Password, c.login.Password);
    EXPECT_EQ(attempts.back().Database, c.database);
    // Only the non-ASCII case matches an account, so it is the only one accepted.
    EXPECT_EQ(accepted, c.database == "Bücher") << c.database << ": " << attempt.LastDiagnostic();
  }
  EXPECT_EQ(responder.LoginCount(), 4);
}

// A "}" in a value cannot be enclosed in braces, and a server name with ";" fails parsing. Both
// are refused before anything is sent, so the responder sees no login.
TEST_F(DatabaseCheck, ValuesThatCannotBeEnclosedAreRefusedBeforeConnecting) {
  TdsResponder responder({{"orva_app", "", "Sales"}});
  const std::string server = ServerFor(responder);
  const TConnectionRequest requests[] = {
      {server, "Sales};UID={orva_svc", kLogins[0]},
      {server, "Sales", {"orva_app", "x};UID={orva_svc"}},
      {server + ";Database=Sales", "Sales", kLogins[0]},
  };
  TOdbcConnectionAttempt attempt;
  for (const auto& r : requests) {
    EXPECT_FALSE(attempt.Connect(r)) << r.DatabaseName;
    EXPECT_FALSE(attempt.LastDiagnostic().empty());
    // The refusal must not echo the user name the value tried to slip in.
    EXPECT_EQ(attempt.LastDiagnostic().find("orva_svc"), std::string::npos);
  }
  EXPECT_EQ(responder.LoginCount(), 0);
}

// Replays scripted outcomes, recording what it was asked; with `transport`
// every failure is one of reaching the server.
class ScriptedAttempt final : public IConnectionAttempt {
 public:
  // An empty outcome list makes every connect fail.
  explicit ScriptedAttempt(std::vector<bool> outcomes, bool transport = false)
      : outcomes_(std::move(outcomes)), transport_(transport) {}
  // Records each request, then answers by call index. With {false, true} the first call fails, the
  // second succeeds and any call past the script fails.
  bool Connect(const TConnectionRequest& request) override {
    requests.push_back(request);
    return requests.size() <= outcomes_.size() && outcomes_[requests.size() - 1];
  }
  // Gives the same answer for every failure, which is enough for the scripted cases.
  bool LastFailureIsTransport() const override { return transport_; }
  // Public so tests can inspect exactly what each login sent.
  std::vector<TConnectionRequest> requests;

 private:
  std::vector<bool> outcomes_;
  bool transport_;
};

// A server name that cannot be used is said once, before any attempt; a
// failure to reach the server ends the check after the first login, with one
// line for the rest; a refused login lets the next one try.
TEST_F(DatabaseCheck, WhatNoOtherLoginChangesIsSaidOnce) {
  struct Case {
    const char* name;
    const char* server;
    TDatabaseLogins logins;
    bool transport;
    std::size_t attempts;
    std::vector<std::string> lines;
  };
  const TDatabaseLogins secondEmpty = {{{"orva_app", ""}, {"", "x"}, {"orva_svc", "y"}}};
  // " " is a server name that is empty once trimmed, so no attempt is made. With transport
  // failures only login 1 is tried. A login without a user name is still reported as skipped, and
  // the "not tried" line then names login 3 alone.
  const Case cases[] = {
      {"empty server name", " ", kLogins, false, 0, {"The server name is empty."}},
      {"unreachable",
       "dbhost",
       kLogins,
       true,
       1,
       {"Login 1: refused",
        "Logins 2 and 3: not tried, the server was not reached and another login cannot "
        "change that"}},
      {"unreachable, second login unset",
       "dbhost",
       secondEmpty,
       true,
       1,
       {"Login 1: refused", "Login 2: skipped, no user name",
        "Login 3: not tried, the server was not reached and another login cannot change that"}},
      {"refused logins",
       "dbhost",
       kLogins,
       false,
       3,
       {"Login 1: refused", "Login 2: refused", "Login 3: refused"}},
  };
  for (const Case& c : cases) {
    // An empty script, so every login fails.
    ScriptedAttempt attempt({}, c.transport);
    const TLoginsTried tried = TryLogins(attempt, c.server, "Sales", c.logins);
    EXPECT_FALSE(tried.Connected()) << c.name;
    EXPECT_EQ(attempt.requests.size(), c.attempts) << c.name;
    // Compares the whole list of lines, so both wording and count are fixed.
    EXPECT_EQ(tried.Lines(), c.lines) << c.name;
  }
}

// The settings file lies in a directory that does not exist. Login 2 connects, and only then does
// writing fail, with an Error naming the path.
TEST_F(DatabaseCheck, SettingsThatCannotBeWrittenFailWithTheFileName) {
  const std::string path = (Root() / "missing" / "ORVA.ini").string();
  os::TIniFile ini(path);
  ScriptedAttempt attempt({false, true});
  try {
    // The overload taking an attempt object uses the scripted outcomes instead of a driver.
    CheckConnection(attempt, "dbhost", "Sales", kLogins, ini);
    ADD_FAILURE() << "no failure";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + path);
  }
  // Both requests were made before the write failed, and the second carried login 2, so the write
  // comes only after a success.
  ASSERT_EQ(attempt.requests.size(), 2u);
  EXPECT_EQ(attempt.requests[1].ServerName, "dbhost");
  EXPECT_EQ(attempt.requests[1].DatabaseName, "Sales");
  EXPECT_EQ(attempt.requests[1].Login.Password, kLogins[1].Password);
}

}  // namespace
}  // namespace orva::database
