// `orva-install catalogue --mirror URL` against the fixture server.
#include <gtest/gtest.h>

#include <string>

#include "tests/app/cli/cli_child.h"
#include "tests/support/http/http_fixture.h"
#include "tests/support/sandbox.h"

namespace orva::test {
namespace {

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
  EXPECT_EQ(fromMirror.err, "");
  EXPECT_EQ(server.RequestCount(std::string("/mirror") + kPath), 1u);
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
  const Case cases[] = {
      {plain.Url("/missing"), "HTTP/1.1 404 Not Found\n"},
      {untrusted.BaseUrl(), "SSL certificate problem"},
      {"file:///etc", "Address scheme \"file\" refused"},
  };
  for (const auto& c : cases) {
    const ChildResult r = RunOrvaInstall({"catalogue", "--mirror", c.mirror}, Dir());
    EXPECT_EQ(r.status, 3) << c.mirror;
    EXPECT_EQ(r.out, "") << c.mirror;
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << c.mirror << ": " << r.err;
  }
  EXPECT_EQ(untrusted.RequestCount(), 0u);

  // An empty catalogue is not a failure.
  const ChildResult empty = RunOrvaInstall({"catalogue", "--mirror", plain.Url("/empty")}, Dir());
  EXPECT_EQ(empty.status, 0) << empty.err;
}

TEST_F(CliMirrorTest, FileAndMirrorTogetherIsAUsageError) {
  const ChildResult r = RunOrvaInstall(
      {"catalogue", "--mirror", "http://127.0.0.1:9", kFixtures + "full.json"}, Dir());
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("Usage:"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace orva::test
