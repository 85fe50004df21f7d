// `plan` and `run` over the same root and catalogue: the run makes exactly
// the rows the plan shows, in the same order, does work only where the plan
// said so, and calls the machine changed exactly when the plan did.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "json/json_reader.h"
#include "tests/app/cli/run/cli_run_fixture.h"

namespace orva::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

const fs::path kFixtures = ORVA_PE_FIXTURE_DIR;
const fs::path kCatalogueVersion = kFixtures / "version_3_1_5_0_x86.exe";  // 3.1.5.0
const fs::path kOtherVersion = kFixtures / "version_10_0_19041_1.exe";     // 10.0.19041.1

struct AgreeCase {
  const char* name;
  std::map<std::string, fs::path> files;     // name under the root -> source ("" = any bytes)
  std::map<std::string, std::string> extra;  // module -> further catalogue members
  bool logDatabaseInCatalogue;
  const char* failingFile;           // served as 404, or nullptr
  std::vector<std::string> actions;  // plan's action per row, in order
  const char* outcome;
};

const std::map<std::string, fs::path> kAllThere = {{"LogViewer.exe", kCatalogueVersion},
                                                   {"Desk.exe", kCatalogueVersion},
                                                   {"Reports.dll", kCatalogueVersion},
                                                   {"Charts.dll", kCatalogueVersion},
                                                   {"Log.fdb", ""}};

std::map<std::string, fs::path> With(std::map<std::string, fs::path> files, const std::string& name,
                                     const fs::path& source) {
  files[name] = source;
  return files;
}

const std::vector<AgreeCase> kCases = {
    {"FreshRoot",
     {},
     {},
     true,
     nullptr,
     {"install", "install", "install", "install", "install"},
     "success"},
    {"PartlyInstalled",
     {{"Desk.exe", kCatalogueVersion}, {"Reports.dll", kOtherVersion}, {"Log.fdb", ""}},
     {{"Reports", R"(,"overwrite":true)"}},
     true,
     nullptr,
     {"install", "up to date", "update", "install"},
     "success"},
    {"AllUpToDate",
     kAllThere,
     {},
     true,
     nullptr,
     {"up to date", "up to date", "up to date", "up to date"},
     "up-to-date"},
    // A kept file is no change: the run does nothing for it.
    {"Kept",
     With(kAllThere, "Reports.dll", kOtherVersion),
     {},
     true,
     nullptr,
     {"up to date", "up to date", "kept", "up to date"},
     "up-to-date"},
    {"KeptPlusOneUpdate",
     With(With(kAllThere, "Reports.dll", kOtherVersion), "Charts.dll", kOtherVersion),
     {{"Charts", R"(,"overwrite":true)"}},
     true,
     nullptr,
     {"up to date", "up to date", "kept", "update"},
     "success"},
    {"FailedRow",
     {{"Log.fdb", ""}},
     {},
     true,
     "Charts.dll",
     {"install", "install", "install", "install"},
     "failed"},
    // No log database in the catalogue and none under the root: no row in
    // either, rather than one the run never makes.
    {"NoLogDatabaseAnywhere",
     {},
     {},
     false,
     nullptr,
     {"install", "install", "install", "install"},
     "success"},
};

class PlanRunAgreeTest : public CliRunTest, public ::testing::WithParamInterface<AgreeCase> {};

TEST_P(PlanRunAgreeTest, RunMakesThePlansRowsAndChangesWhatItSaid) {
  const AgreeCase& c = GetParam();
  for (CatalogueEntry& entry : catalogue_) entry.extra += R"(,"version":"3.1.5.0")";
  for (const auto& [module, extra] : c.extra) Entry(module).extra += extra;
  if (!c.logDatabaseInCatalogue)
    std::erase_if(catalogue_, [](const CatalogueEntry& e) { return e.list == "emptyDB"; });
  Publish();
  if (c.failingFile != nullptr)
    server_.Route(std::string("/files/") + c.failingFile, HttpResponse::Failure(404, "Not Found"));
  for (const auto& [name, source] : c.files) {
    if (source.empty())
      WriteFile("root/" + name, "bytes");
    else
      fs::copy_file(source, Root() / name);
  }

  const ChildResult planned =
      RunOrvaInstall({"plan", "--deployment", DeploymentPath().string(), "--mirror", "working",
                      "--main", "Desk", "--module", "Charts", "--json"},
                     Dir());
  const bool changes = c.outcome != std::string("up-to-date");
  ASSERT_EQ(planned.status, changes ? 10 : 0) << planned.err;
  const json::Value plan = json::Parse(planned.out);
  EXPECT_EQ(plan.Find("changes")->AsBoolean(), changes);
  std::vector<std::string> actions, planRows;
  for (const json::Value& row : plan.Find("rows")->Elements()) {
    actions.push_back(row.Find("action")->Text());
    planRows.push_back(row.Find("type")->Text() + "|" + row.Find("description")->Text());
  }
  EXPECT_THAT(actions, ElementsAreArray(c.actions));

  const ChildResult run = Run({"--module", "Charts", "--no-db-check", "--report",
                               ReportPath().string(), "--log", LogPath().string()});
  EXPECT_EQ(run.status, c.outcome == std::string("failed") ? 1 : 0) << run.err;
  const json::Value report = Report();
  EXPECT_EQ(ReportOutcome(report), c.outcome);
  EXPECT_THAT(ReadFile(LogPath()), HasSubstr(std::string("outcome: ") + c.outcome));

  // Row for row: the same module, and work exactly where the plan had it.
  const std::vector<std::string> reported = ReportRows(report);  // type|description|status|word
  ASSERT_EQ(reported.size(), planRows.size()) << run.out;
  for (size_t i = 0; i < reported.size(); ++i) {
    SCOPED_TRACE(planRows[i] + " planned as " + actions[i]);
    EXPECT_EQ(reported[i].rfind(planRows[i], 0), 0u) << reported[i];
    const std::string word = reported[i].substr(reported[i].rfind('|') + 1);
    if (actions[i] == "kept")
      EXPECT_EQ(word, "kept");
    else if (actions[i] == "install" || actions[i] == "update")
      // A failed download cancels the rows still under way.
      EXPECT_THAT(word, ::testing::AnyOf("done", "failed", "cancelled"));
    else
      EXPECT_EQ(word, "done");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PlanRunAgreeTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orva::test
