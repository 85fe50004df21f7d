// orva-install list: the selectable modules in picker order with their kind,
// catalogue version, the version of the installed file, and state.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "json/json_reader.h"
#include "tests/app/cli/run/cli_run_fixture.h"
#include "tests/support/json_schema_check.h"

namespace orva::test {
namespace {

using ::testing::ElementsAre;

TEST_F(CliRunTest, ListShowsWhatTheRootHolds) {
  Entry("Desk").extra += R"(,"version":"3.1.5.0")";
  Entry("Back").extra += R"(,"version":"3.2.0.0")";
  Publish();
  const std::filesystem::path pe =
      std::filesystem::path(ORVA_PE_FIXTURE_DIR) / "version_3_1_5_0_x86.exe";
  std::filesystem::copy_file(pe, Root() / "Desk.exe");
  // Older than the catalogue's, and kept by a run: `overwrite` is off.
  std::filesystem::copy_file(pe, Root() / "Back.exe");
  WriteFile("root/Reports.dll", "no version either side");

  const ChildResult asJson = RunOrvaInstall(
      {"list", "--deployment", DeploymentPath().string(), "--mirror", "working", "--json"}, Dir());
  ASSERT_EQ(asJson.status, 0) << asJson.err;
  EXPECT_EQ(SchemaProblems("list.schema.json", asJson.out, Dir()), "") << asJson.out;
  std::vector<std::string> listed;
  const json::Value modules = json::Parse(asJson.out);
  for (const json::Value& m : modules.Elements()) {
    std::string line;
    for (const char* member :
         {"position", "name", "description", "kind", "version", "installedVersion", "state"})
      line += (line.empty() ? "" : "|") + m.Find(member)->Text();
    listed.push_back(line);
  }
  EXPECT_THAT(listed, ElementsAre("0|Desk|Front desk|main|3.1.5.0|3.1.5.0|up to date",
                                  "1|Back|Back office|main|3.2.0.0|3.1.5.0|kept",
                                  "2|Reports|Reports|required|||up to date",
                                  "3|Charts|Charts and dashboards|optional|||not installed"));

  const ChildResult table = RunOrvaInstall(
      {"list", "--deployment", DeploymentPath().string(), "--mirror", "working"}, Dir());
  ASSERT_EQ(table.status, 0) << table.err;
  EXPECT_THAT(table.out, testing::HasSubstr("kept"));
  EXPECT_EQ(std::count(table.out.begin(), table.out.end(), '\n'), 5);  // heading and 4 modules
  EXPECT_EQ(table.out.find("Tools"), std::string::npos);
}

// A mirror that stays busy: each further attempt is announced, and the
// failure after the last one names the catalogue's address and the attempts,
// as the wizard's message does.
TEST_F(CliRunTest, ABusyMirrorEndsInAMessageNamingTheAddressAndTheAttempts) {
  deploymentExtra_ = "[Network]\nRetryDelayMax=0\n";
  Publish();
  server_.Route("/download/orvadll/meta.json", HttpResponse::Failure(503, "Service Unavailable"));
  const ChildResult r = RunOrvaInstall(
      {"list", "--deployment", DeploymentPath().string(), "--mirror", "working"}, Dir());
  EXPECT_EQ(r.status, 3) << r.err;
  const std::string address = server_.Url("/download/orvadll/meta.json");
  EXPECT_THAT(r.err, testing::HasSubstr(address + ": HTTP/1.1 503 Service Unavailable; "
                                                  "attempt 4 of 4, waiting 0 s"));
  EXPECT_THAT(r.err, testing::HasSubstr("orva-install: HTTP/1.1 503 Service Unavailable (" +
                                        address + ", 4 attempts in "));
}

TEST_F(CliRunTest, ListShowsCatalogueTextsWithoutControlCharacters) {
  // A clear-screen sequence, a bell, a line break and a C1 control (U+009B).
  Entry("Charts").description = R"(Charts\u001b[2J\u0007 and\n dash\u009bboards)";
  Entry("Charts").name = R"(Ch\u001barts)";
  Publish();
  for (const bool json : {false, true}) {
    std::vector<std::string> args = {"list", "--deployment", DeploymentPath().string(), "--mirror",
                                     "working"};
    if (json) args.push_back("--json");
    const ChildResult listed = RunOrvaInstall(args, Dir());
    ASSERT_EQ(listed.status, 0) << listed.err;
    if (json) {
      EXPECT_EQ(SchemaProblems("list.schema.json", listed.out, Dir()), "") << listed.out;
    }
    EXPECT_THAT(listed.out, testing::HasSubstr("Charts[2J and dashboards"));
    for (const char control : {'\x1b', '\x07'})
      EXPECT_EQ(listed.out.find(control), std::string::npos) << json;
    EXPECT_EQ(listed.out.find("\xc2\x9b"), std::string::npos) << json;
    if (!json) {
      EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 5);
    }
  }
}

}  // namespace
}  // namespace orva::test
