// The module names that `list`, `plan` and `run` keep for the shell's
// completion: each command replaces the file named by the deployment's
// [Install] ModuleNames with the catalogue's selectable modules (hidden ones
// left out), whatever was in it before.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/cli/run/cli_run_fixture.h"

namespace orva::test {
namespace {

namespace fs = std::filesystem;

TEST_F(CliRunTest, ListPlanAndRunKeepTheModuleNamesForCompletion) {
  const fs::path names = Dir() / "state" / "module-names";
  fs::create_directories(names.parent_path());
  deploymentExtra_ = "[Install]\nModuleNames=" + names.string() + "\n";
  Publish();
  const std::vector<std::string> deployment{"--deployment", DeploymentPath().string(), "--mirror",
                                            "working"};
  const struct {
    const char* command;
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {"list", {"list"}, 0},
      {"plan", {"plan", "--main", "Desk"}, 10},
      {"run", {"run", "--main", "Desk", "--no-db-check"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    WriteFile("state/module-names", "Stale\n");
    std::vector<std::string> args = c.args;
    args.insert(args.begin() + 1, deployment.begin(), deployment.end());
    const ChildResult result = RunOrvaInstall(args, Dir());
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_EQ(ReadFile(names), "Desk\nBack\nReports\nCharts\n");
    EXPECT_EQ(result.err.find("module names"), std::string::npos) << result.err;
  }
  // A folder that is not there is passed over without a word.
  fs::remove_all(names.parent_path());
  const ChildResult listed = RunOrvaInstall(
      {"list", "--deployment", DeploymentPath().string(), "--mirror", "working"}, Dir());
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.err.find("module names"), std::string::npos) << listed.err;
  EXPECT_FALSE(fs::exists(names.parent_path()));
}

}  // namespace
}  // namespace orva::test
