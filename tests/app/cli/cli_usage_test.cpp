// Command lines whose shape is wrong, through the built binary: a misspelt
// subcommand and options before their subcommand are named as such, with the
// nearest subcommand, instead of CLI11's "required" messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/app/cli/cli_child.h"
#include "tests/support/sandbox.h"

namespace orva::test {
namespace {

struct UsageCase {
  const char* Name;
  std::vector<std::string> Args;
  std::string Says;  // part of standard error
};

class CliUsageTest : public Sandbox, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(CliUsageTest, SaysWhatIsWrongWithTheCommandLine) {
  const UsageCase& c = GetParam();
  const ChildResult result = RunOrvaInstall(c.Args, Dir());
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find(c.Says), std::string::npos) << result.err;
  EXPECT_EQ(result.out, "");
}

const UsageCase kUsageCases[] = {
    {"SwappedLetters", {"rnu"}, "orva-install: \"rnu\" is not a subcommand; did you mean \"run\"?"},
    {"LetterCase", {"Plan", "--json"}, "\"Plan\" is not a subcommand; did you mean \"plan\"?"},
    {"NothingNear", {"inventory"}, "\"inventory\" is not a subcommand (orva-install --help"},
    {"OptionBeforeItsSubcommand",
     {"--mirror", "working", "list"},
     "orva-install: --mirror goes after the subcommand: orva-install list --mirror ..."},
    {"OptionWithoutSubcommand", {"--mirror=working"}, "--mirror is an option of a subcommand"},
};

INSTANTIATE_TEST_SUITE_P(Cases, CliUsageTest, ::testing::ValuesIn(kUsageCases),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace orva::test
