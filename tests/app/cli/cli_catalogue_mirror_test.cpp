// `orva-install catalogue --mirror URL` against the fixture server.
#include <gtest/gtest.h>

#include <string>

#include "tests/app/cli/cli_child.h"
#include "tests/support/http/http_fixture.h"
#include "tests/support/sandbox.h"

namespace orva::test {
namespace {

// Path appended to every mirror URL, as the expected 404 message for the missing mirror shows.
constexpr const char* kPath = "/download/orvadll/meta.json";
const std::string kFixtures = std::string(ORVA_SOURCE_DIR) + "/tests/catalogue/fixtures/";

class CliMirrorTest : public Sandbox {};

TEST_F(CliMirrorTest, PrintsWhatTheFileFormPrints) {
  const std::string text = ReadFile(kFixtures + "full.json");
  HttpFixture server;
  server.Route(std::string("/mirror") + kPath, HttpResponse::Text(text, "application/json"));
  server.Start();
  const ChildResult fromFile = RunOrvaInstall({"catalogue", kFixtures + "full.json"}, Dir());
  const ChildResult fromMirror =
      RunOrvaInstall({"catalogue", "--mirror", server.Url("/mirror")}, Dir());
  ASSERT_EQ(fromFile.status, 0);
  EXPECT_EQ(fromMirror.status, 0);
  EXPECT_EQ(fromMirror.out, fromFile.out);
  EXPECT_EQ(fromMirror.err, fromFile.err);  // the same warnings
  // Exactly one fetch of the catalogue for the one mirror run.
  EXPECT_EQ(server.RequestCount(std::string("/mirror") + kPath), 1u);
  // The mirror's log tells the program and its version.
  EXPECT_EQ(server.Requests().at(0).Header("User-Agent"),
            std::string("orva-install/") + ORVA_VERSION_STRING);
}

TEST_F(CliMirrorTest, FailuresPrintTheMessageAndExitWithThree) {
  HttpFixture plain;
  plain.Route(std::string("/empty") + kPath, HttpResponse::Text(""));
  plain.Start();
  HttpFixture untrusted(TlsMode::Trusted);  // its throwaway CA is known to nobody
  untrusted.Start();
  struct Case {
    std::string mirror;
    std::string err;  // the start of standard error
  };
  // The 404 case expects the status line followed by the full fetched URL in parentheses. The TLS
  // case expects the certificate error.
  const Case cases[] = {
      {plain.Url("/missing"),
       "HTTP/1.1 404 Not Found (" + plain.Url("/missing") + "/download/orvadll/meta.json)\n"},
      {untrusted.BaseUrl(), "SSL certificate problem"},
  };
  for (const auto& c : cases) {
    const ChildResult r = RunOrvaInstall({"catalogue", "--mirror", c.mirror}, Dir());
    EXPECT_EQ(r.status, 3) << c.mirror;
    EXPECT_EQ(r.out, "") << c.mirror;
    // Only the start of standard error is compared; more text may follow the expected prefix.
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << c.mirror << ": " << r.err;
  }
  // Verification failed before any request reached the untrusted server.
  EXPECT_EQ(untrusted.RequestCount(), 0u);

  // An empty catalogue is not a failure.
  const ChildResult empty = RunOrvaInstall({"catalogue", "--mirror", plain.Url("/empty")}, Dir());
  EXPECT_EQ(empty.status, 0) << empty.err;
}

// --mirror is read as list and run read it: the deployment's mirrors by name,
// its CA file for a mirror with a private CA, the file from --deployment or
// $ORVA_DEPLOYMENT.
TEST_F(CliMirrorTest, TheDeploymentFileApplies) {
  const std::string text = ReadFile(kFixtures + "full.json");
  HttpFixture privateCa(TlsMode::Trusted);
  privateCa.Route(std::string("/orva") + kPath, HttpResponse::Text(text, "application/json"));
  privateCa.Start();
  // Names the mirror under [Mirrors] as Working and gives the fixture's CA under [Network]. The
  // mirror is therefore trusted only through this file.
  const auto deployment =
      WriteFile("deployment.ini", "[Mirrors]\nWorking=" + privateCa.Url("/orva") +
                                      "\n[Network]\nCAFile=" + privateCa.CaFile() + "\n");
  const ChildResult expected = RunOrvaInstall({"catalogue", kFixtures + "full.json"}, Dir());
  ASSERT_EQ(expected.status, 0);

  // The mirror is named once by its key and once by its URL; both runs must print what the file
  // form prints.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"catalogue", "--mirror", "working", "--deployment",
                                 deployment.string()},
        std::vector<std::string>{"catalogue", "--mirror", privateCa.Url("/orva"), "--deployment",
                                 deployment.string()}}) {
    const ChildResult r = RunOrvaInstall(args, Dir());
    EXPECT_EQ(r.status, 0) << args[2] << ": " << r.err;
    EXPECT_EQ(r.out, expected.out) << args[2];
  }
  setenv("ORVA_DEPLOYMENT", deployment.c_str(), 1);
  // WORKING in upper case still finds the key Working. The variable is removed right after, so
  // later runs do not see it.
  const ChildResult fromEnvironment = RunOrvaInstall({"catalogue", "--mirror", "WORKING"}, Dir());
  unsetenv("ORVA_DEPLOYMENT");
  EXPECT_EQ(fromEnvironment.status, 0) << fromEnvironment.err;
  // Three fetches: two from the loop and one through the environment variable.
  EXPECT_EQ(privateCa.RequestCount(std::string("/orva") + kPath), 3u);

  // Without the deployment's CA the same mirror is not trusted.
  const ChildResult untrusted =
      RunOrvaInstall({"catalogue", "--mirror", privateCa.Url("/orva")}, Dir());
  // Status 3, the same as any other fetch failure.
  EXPECT_EQ(untrusted.status, 3);
  EXPECT_NE(untrusted.err.find("SSL certificate problem"), std::string::npos) << untrusted.err;

  struct UsageCase {
    std::vector<std::string> args;
    const char* err;
  };
  // The three usage cases are a mirror name the deployment file lacks, a deployment file that does
  // not exist, and a file: URL. Each must exit with 2.
  const UsageCase usage[] = {
      {{"--mirror", "development", "--deployment", deployment.string()},
       "name no development mirror"},
      {{"--mirror", "working", "--deployment", (Dir() / "absent.ini").string()}, "does not exist"},
      {{"--mirror", "file:///etc"}, "--mirror must be"},
  };
  for (const UsageCase& c : usage) {
    std::vector<std::string> args{"catalogue"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ChildResult r = RunOrvaInstall(args, Dir());
    // c.args[1] is the mirror value, used as the label.
    EXPECT_EQ(r.status, 2) << c.args[1];
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(CliMirrorTest, FileAndMirrorTogetherIsAUsageError) {
  const ChildResult r = RunOrvaInstall(
      {"catalogue", "--mirror", "http://127.0.0.1:9", kFixtures + "full.json"}, Dir());
  // Giving a FILE together with --mirror is a usage error: status 2 and the usage text.
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("Usage:"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace orva::test
