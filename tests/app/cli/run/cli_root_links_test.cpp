// Symbolic links under the install root: one presence rule for the log
// database and module files alike. A link whose target exists counts as the
// file being there; a dangling link stops `plan` and `run` with a message
// naming it; a run never replaces a link, nor writes through one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "json/json_reader.h"
#include "tests/app/cli/run/cli_run_fixture.h"

namespace orva::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

const fs::path kCatalogueVersion = fs::path(ORVA_PE_FIXTURE_DIR) / "version_3_1_5_0_x86.exe";
const fs::path kOtherVersion = fs::path(ORVA_PE_FIXTURE_DIR) / "version_10_0_19041_1.exe";

struct LinkCase {
  const char* name;
  const char* link;         // the link's name under the root
  fs::path target;          // copied beside the root as the link's target; empty: dangling
  const char* extra;        // further catalogue members of the linked module
  int planStatus;           // 10, or 1 when the plan is refused
  const char* logDatabase;  // plan's logDatabase when it is not refused
  const char* action;       // plan's action for the linked module (Desk or Reports)
};

const LinkCase kCases[] = {
    {"LogDatabaseLinkIsPresent", "Log.fdb", kOtherVersion, "", 10, "present", nullptr},
    {"DanglingLogDatabaseLinkIsAnError", "Log.fdb", {}, "", 1, nullptr, nullptr},
    {"ModuleLinkAtTheCatalogueVersionIsUpToDate", "Desk.exe", kCatalogueVersion, "", 10, "install",
     "up to date"},
    {"DanglingModuleLinkIsAnError", "Desk.exe", {}, "", 1, nullptr, nullptr},
    {"KeptFileMayBeALink", "Reports.dll", kOtherVersion, "", 10, "install", "kept"},
    {"LinkARunWouldReplaceIsAnError", "Reports.dll", kOtherVersion, R"(,"overwrite":true)", 1,
     nullptr, nullptr},
};

class RootLinkTest : public CliRunTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(RootLinkTest, PlanAndRunFollowOneRuleAndNeverReplaceTheLink) {
  const LinkCase& c = GetParam();
  for (CatalogueEntry& entry : catalogue_) entry.extra += R"(,"version":"3.1.5.0")";
  Entry("Reports").extra += c.extra;
  Publish();
  const fs::path target = Dir() / "outside-target";
  if (!c.target.empty()) fs::copy_file(c.target, target);
  const fs::path link = Root() / c.link;
  fs::create_symlink(target, link);
  const std::string targetBefore = c.target.empty() ? "" : ReadFile(target);

  const ChildResult planned = RunOrvaInstall({"plan", "--deployment", DeploymentPath().string(),
                                              "--mirror", "working", "--main", "Desk", "--json"},
                                             Dir());
  ASSERT_EQ(planned.status, c.planStatus) << planned.out << planned.err;
  if (c.planStatus == 1) {
    EXPECT_THAT(planned.err, HasSubstr(link.string()));
  } else {
    const json::Value plan = json::Parse(planned.out);
    EXPECT_EQ(plan.Find("logDatabase")->Text(), c.logDatabase);
    std::string action;
    int databaseRows = 0;
    for (const json::Value& row : plan.Find("rows")->Elements()) {
      databaseRows += row.Find("type")->Text() == "database";
      if (fs::path(c.link).stem() == row.Find("name")->Text()) action = row.Find("action")->Text();
    }
    EXPECT_EQ(databaseRows, c.logDatabase == std::string("install") ? 1 : 0);
    if (c.action != nullptr) EXPECT_EQ(action, c.action);
  }

  const ChildResult run = Run({"--no-db-check", "--report", ReportPath().string()});
  EXPECT_EQ(run.status, c.planStatus == 1 ? 1 : 0) << run.out << run.err;
  if (c.planStatus == 1) {
    EXPECT_THAT(run.err, HasSubstr(link.string()));
    EXPECT_EQ(ReportOutcome(Report()), "failed");
  }
  // The link is still the link, and its target is as it was.
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link))) << c.link << " was replaced";
  EXPECT_EQ(fs::read_symlink(link), target);
  if (!c.target.empty()) EXPECT_EQ(ReadFile(target), targetBefore);
}

INSTANTIATE_TEST_SUITE_P(Cases, RootLinkTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orva::test
