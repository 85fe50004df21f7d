// Program launch through the shell, against Wine's shell and process APIs.

#include <sstream>
#include <vector>

#include "os/os_layer.h"
#include "tests/win32/win_sandbox.h"

namespace orva::test {
namespace {

using os::SystemOs;

class ShellExecuteTest : public WinSandbox {
 protected:
  static std::string Child() { return ProgramFolder() + "orva_test_child.exe"; }

  int32_t Run(const std::string& file, const std::string& parameters, const std::string& folder,
              bool wait, std::string& error) {
    return SystemOs().ShellExecute_AndWait("open", file, parameters, folder, 0, wait, error);
  }
};

struct ExitCase {
  std::string parameters;
  int32_t expected;
};

TEST_F(ShellExecuteTest, WaitsForTheExitCode) {
  const ExitCase cases[] = {
      {"exit 3 1200", 3},  // ends after more than two wait slices
      {"exit 0 0", 0},
      {"exit -1073741819 0", -1073741819},  // 0xC0000005 comes back as a signed value
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.parameters);
    std::string error;
    EXPECT_EQ(Run(Child(), c.parameters, ProgramFolder(), true, error), c.expected);
    EXPECT_EQ(error, "");
  }
}

TEST_F(ShellExecuteTest, WithoutWaitingReportsStillActive) {
  std::string error;
  EXPECT_EQ(Run(Child(), "exit 5 3000", ProgramFolder(), false, error), os::STILL_ACTIVE);
  EXPECT_EQ(error, "");
}

TEST_F(ShellExecuteTest, MissingFileGivesMinusOneAndLeavesErrorAlone) {
  std::string error = "untouched";
  EXPECT_EQ(Run(Path("missing.exe"), "", Dir(), true, error), -1);
  EXPECT_EQ(error, "untouched");
}

TEST_F(ShellExecuteTest, ArgumentsAndWorkingFolderArriveIntact) {
  const std::string folder = Path("wörk dir");
  WriteFile("wörk dir\\placeholder", "");
  const std::string report = Path("report ü.txt");
  std::string error;
  ASSERT_EQ(
      Run(Child(), "report \"" + report + "\" \"two words\" ünï \"\" plain", folder, true, error),
      0);
  std::istringstream lines(ReadFile(report));
  std::vector<std::string> got;
  for (std::string line; std::getline(lines, line);) got.push_back(line);
  const std::vector<std::string> expected = {folder, "two words", "ünï", "", "plain"};
  EXPECT_EQ(got, expected);
}

// Text that cannot be handed to the system is an error raised during the
// launch: it is reported in Error and nothing is started.
TEST_F(ShellExecuteTest, TextTheSystemCannotTakeIsReportedAsAnException) {
  const std::string badFile = Path("bad\xff.exe");
  const struct {
    std::string file;
    std::string parameters;
  } cases[] = {
      {badFile, ""},
      {Child(), std::string("exit 0 0\0 more", 14)},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(Run(c.file, c.parameters, ProgramFolder(), true, error), -1);
    EXPECT_EQ(error, "EXCEPTION: Problem shell executing " + c.file);
  }
}

}  // namespace
}  // namespace orva::test
