// Usage errors of orva-install run: module names that cannot be chosen, a
// mirror or deployment file that does not exist, options that exclude each
// other. Each exits with 2 naming the culprit, before anything is installed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>

#include "tests/app/cli/run/cli_run_fixture.h"

namespace orva::test {
namespace {

using ::testing::HasSubstr;

// One refused invocation: its arguments, the text expected in standard error, and an optional file
// placed under the root first.
struct UsageCase {
  const char* what;
  std::vector<std::string> args;    // after "run --deployment FILE"
  const char* message;              // expected in standard error
  const char* installed = nullptr;  // a main module's file placed in the root first
};

class CliUsageTest : public CliRunTest, public ::testing::WithParamInterface<UsageCase> {};

// Publishes first so the mirror and deployment exist, then checks that the refusal came before any
// work: exit status 2, no request for Desk.exe, no report and no Desk.exe.
TEST_P(CliUsageTest, IsRefusedBeforeAnythingIsInstalled) {
  Publish();
  const UsageCase& c = GetParam();
  // For "other main installed", Back.exe in the root makes choosing Desk conflict with the main
  // module already present.
  if (c.installed != nullptr) WriteFile(std::string("root/") + c.installed, "installed");
  std::vector<std::string> args{"run", "--deployment", DeploymentPath().string()};
  args.insert(args.end(), c.args.begin(), c.args.end());
  // --report comes last; the report's absence then shows that the run stopped before writing one.
  args.insert(args.end(), {"--report", ReportPath().string()});

  const ChildResult result = RunOrvaInstall(args, Dir());
  EXPECT_EQ(result.status, 2) << result.err;
  EXPECT_THAT(result.err, HasSubstr(c.message));
  EXPECT_EQ(server_.RequestCount("/files/Desk.exe"), 0u);
  EXPECT_FALSE(std::filesystem::exists(ReportPath()));
  EXPECT_FALSE(std::filesystem::exists(Root() / "Desk.exe"));
}

// Test names may hold only letters, digits and underscores, so "main as optional" becomes
// "main_as_optional". The cast keeps isalnum defined for negative chars.
std::string CaseName(const ::testing::TestParamInfo<UsageCase>& usage) {
  std::string name = usage.param.what;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

// The shared prefix, so the Names cases differ only in their module options.
const std::vector<std::string> kWorking{"--mirror", "working", "--no-db-check"};

std::vector<std::string> With(std::vector<std::string> args) {
  args.insert(args.begin(), kWorking.begin(), kWorking.end());
  return args;
}

INSTANTIATE_TEST_SUITE_P(
    Names, CliUsageTest,
    ::testing::Values(
        UsageCase{"unknown", With({"--main", "Desk", "--module", "Atlas"}), "\"Atlas\""},
        UsageCase{"hidden", With({"--main", "Desk", "--module", "Tools"}), "\"Tools\" is hidden"},
        UsageCase{"main as optional", With({"--main", "Desk", "--module", "Back"}),
                  "\"Back\" is a main module"},
        UsageCase{"optional as main", With({"--main", "Charts"}), "\"Charts\" is not a main"},
        UsageCase{"unknown main", With({"--main", "Dsek"}),
                  "no module named \"Dsek\"; did you mean \"Desk\"?"},
        UsageCase{"other main installed", With({"--main", "Desk"}), "is \"Back\"", "Back.exe"}),
    CaseName);

// These cases spell out their full arguments because they vary the mirror and database-check
// options themselves.
INSTANTIATE_TEST_SUITE_P(
    Options, CliUsageTest,
    ::testing::Values(
        UsageCase{
            "mirror word", {"--mirror", "workng", "--main", "Desk", "--no-db-check"}, "\"workng\""},
        UsageCase{"no development mirror",
                  {"--mirror", "development", "--main", "Desk", "--no-db-check"},
                  "no development mirror"},
        UsageCase{"check and no check",
                  {"--mirror", "working", "--main", "Desk", "--no-db-check", "--server", "db"},
                  "--server"},
        UsageCase{"no database names", {"--mirror", "working", "--main", "Desk"}, "--database"},
        UsageCase{"no main", {"--mirror", "working", "--no-db-check"}, "--main"}),
    CaseName);

TEST_F(CliRunTest, NamedDeploymentFileMustExist) {
  Publish();
  const std::string missing = (Dir() / "missing.ini").string();
  // The same missing file, named once by option and once by environment variable.
  for (const bool fromEnvironment : {false, true}) {
    std::vector<std::string> args{"run", "--mirror", "working", "--main", "Desk", "--no-db-check"};
    if (fromEnvironment)
      setenv("ORVA_DEPLOYMENT", missing.c_str(), 1);
    else
      args.insert(args.begin() + 1, {"--deployment", missing});
    const ChildResult result = RunOrvaInstall(args, Dir());
    // Cleared right after the child runs, so the next pass and later tests start without it.
    unsetenv("ORVA_DEPLOYMENT");
    EXPECT_EQ(result.status, 2) << fromEnvironment;
    EXPECT_THAT(result.err, HasSubstr(missing)) << fromEnvironment;
  }
  // Neither run sent any request to the mirror.
  EXPECT_EQ(server_.RequestCount(), 0u);
}

}  // namespace
}  // namespace orva::test
