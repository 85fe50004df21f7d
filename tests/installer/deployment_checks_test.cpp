/*
 * Checks the rules for the install root, which must be absolute and must not be or lead to a
 * system folder. Paths are judged after ".." and symlinks are resolved. LoadDeploymentSettings
 * refuses unusable values with messages that name the file. DeploymentFileWarning warns when a
 * file holding passwords can be read by others. Test files and symlinks live in the sandbox.
 */
#include "installer/deployment_checks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/error.h"
#include "tests/support/sandbox.h"

namespace orva {
namespace {

namespace fs = std::filesystem;

class DeploymentChecksTest : public test::Sandbox {};

TEST_F(DeploymentChecksTest, InstallRootMustBeAbsoluteAndNotASystemFolder) {
  // Symlinks in the sandbox leading to "/" and "/usr", for checking where a path really ends.
  fs::create_directory_symlink("/", Dir() / "to-slash");
  fs::create_directory_symlink("/usr", Dir() / "to-usr");
  struct Case {
    std::string root;
    const char* problem;  // nullptr: accepted
  };
  // "/usr/./local/" and "/var/../etc" are judged after normalising. A path through to-usr that
  // enters a missing folder and leaves it by ".." still ends at /usr. A missing folder in the
  // sandbox is accepted.
  const Case cases[] = {
      {"", "empty"},
      {"opt/orva", "not an absolute path"},
      {"./root", "not an absolute path"},
      {"/", "is a system folder"},
      {"//", "is a system folder"},
      {"/usr/", "is a system folder"},
      {"/usr/./local/", "is a system folder"},
      {"/var/../etc", "is a system folder"},
      {"/tmp", "is a system folder"},
      {(Dir() / "to-slash").string(), "leads to the system folder /"},
      {(Dir() / "to-usr").string() + "/", "leads to the system folder /usr"},
      // Created on the way, then left by "..": where the walk really ends.
      {(Dir() / "to-usr").string() + "/orva-x/..", "leads to the system folder /usr"},
      {(Dir() / "to-slash").string() + "/etc/x/../", "leads to the system folder /etc"},
      {(Dir() / "to-usr").string() + "/local/orva", nullptr},
      {(Dir() / "not-yet/x/..").string(), nullptr},
      {"/opt/orva", nullptr},
      {"/srv/orva/", nullptr},
      {"/usr/local/orva", nullptr},
      {Root().string(), nullptr},
  };
  for (const Case& c : cases) {
    const auto problem = InstallRootProblem(c.root);
    if (c.problem == nullptr) {
      // gtest builds the message, which dereferences problem, only when the check fails, that is,
      // when problem is set.
      EXPECT_FALSE(problem) << c.root << ": " << *problem;
    } else {
      ASSERT_TRUE(problem) << c.root;
      EXPECT_NE(problem->find(c.problem), std::string::npos) << *problem;
    }
  }
}

TEST_F(DeploymentChecksTest, LoadingRefusesSettingsThatCannotBeUsed) {
  struct Case {
    const char* content;
    const char* message;
  };
  const Case cases[] = {
      {"[Network]\nLowSpeedTime=0\n", "[Network] LowSpeedTime must be at least 1 second, not 0"},
      {"[Network]\nConnectTimeout=0\n", "[Network] ConnectTimeout must be at least 1 second"},
      {"[Database]\nLoginTimeout=0\n", "[Database] LoginTimeout must be at least 1 second"},
      {"[Install]\nRoot=relative/root\n", "[Install] Root: the install root relative/root is not"},
      {"[Install]\nRoot=/\n", "[Install] Root: the install root / is a system folder"},
  };
  for (const Case& c : cases) {
    const auto file = WriteFile("deployment.ini", c.content);
    try {
      LoadDeploymentSettings(file.string());
      ADD_FAILURE() << "accepted: " << c.content;
    } catch (const Error& e) {
      const std::string what = e.what();
      EXPECT_EQ(what.rfind("Deployment settings " + file.string() + ": ", 0), 0u) << what;
      EXPECT_NE(what.find(c.message), std::string::npos) << what;
    }
  }
}

// Any read bit for group or others, with a non-empty password in the file, gives a warning. Mode
// 0600, or only empty passwords, gives none.
TEST_F(DeploymentChecksTest, PasswordsInAFileOthersCanReadGiveAWarning) {
  struct Case {
    const char* content;
    mode_t mode;
    bool warned;
  };
  const Case cases[] = {
      {"[Database]\nLogin2Password=secret\n", 0644, true},
      {"[Database]\nLogin1Password=secret\n", 0640, true},
      {"[Database]\nLogin3Password=secret\n", 0604, true},
      {"[Database]\nLogin1Password=secret\n", 0600, false},
      {"[Database]\nLogin1User=sa\nLogin1Password=\n", 0644, false},
  };
  for (const Case& c : cases) {
    const auto file = WriteFile("deployment.ini", c.content);
    // The mode is set explicitly so the case does not depend on the umask.
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    const auto warning =
        DeploymentFileWarning(LoadDeploymentSettings(file.string()), file.string());
    EXPECT_EQ(warning.has_value(), c.warned) << c.content << std::oct << c.mode;
    if (warning) {
      EXPECT_NE(warning->find(file.string() + " holds database passwords"), std::string::npos);
      // The warning names the file but never the password.
      EXPECT_EQ(warning->find("secret"), std::string::npos) << *warning;
    }
  }
  // Default settings for a missing file produce no warning.
  EXPECT_FALSE(DeploymentFileWarning(TDeploymentSettings{}, (Dir() / "missing.ini").string()));
}

}  // namespace
}  // namespace orva
