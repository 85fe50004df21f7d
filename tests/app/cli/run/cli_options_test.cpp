// Options and settings that orva-install run refuses before it touches
// anything: exit status 2, a message naming the problem, and no install root,
// settings file, report or log created.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/app/cli/run/cli_run_fixture.h"

namespace orva::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Every path under `folder`, sorted, without the child's captured output.
std::vector<std::string> Listing(const fs::path& folder) {
  std::vector<std::string> paths;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name != "cli.out" && name != "cli.err")
      paths.push_back(entry.path().lexically_relative(folder).string());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

TEST_F(CliRunTest, OptionsAndSettingsThatCannotWorkAreRefusedBeforeAnythingIsCreated) {
  Publish();
  const fs::path fresh = Dir() / "fresh-root";
  fs::create_directory_symlink("/", Dir() / "to-slash");
  // A log named by a link would be created or appended to wherever it points.
  const fs::path logLink = Dir() / "log-link";
  fs::create_symlink(Dir() / "elsewhere.log", logLink);
  const std::string deployment = ReadFile(DeploymentPath());
  const std::string rootLine = "Root=" + Root().string() + "\n";
  struct Case {
    const char* label;
    std::string settingFrom;  // replaced in the deployment file; empty: none
    std::string settingTo;
    std::vector<std::string> args;  // after "run --deployment FILE --mirror working --main Desk"
    std::string message;
  };
  const std::string report = (Dir() / "report.json").string();
  const std::vector<Case> cases = {
      {"LowSpeedTimeZero",
       "LowSpeedTime=30",
       "LowSpeedTime=0",
       {"--no-db-check"},
       "LowSpeedTime must be at least 1 second, not 0"},
      {"ConnectTimeoutZero",
       "ConnectTimeout=5",
       "ConnectTimeout=0",
       {"--no-db-check"},
       "ConnectTimeout must be at least 1 second"},
      {"LoginTimeoutZero",
       "LoginTimeout=5",
       "LoginTimeout=0",
       {"--no-db-check"},
       "LoginTimeout must be at least 1 second"},
      {"LoginTimeoutNegative",
       "LoginTimeout=5",
       "LoginTimeout=-3",
       {"--no-db-check"},
       "LoginTimeout must be a number of seconds"},
      {"RelativeRoot", "", "Root=relative/root\n", {"--no-db-check"}, "is not an absolute path"},
      {"SlashRoot", "", "Root=/\n", {"--no-db-check"}, "the install root / is a system folder"},
      {"SystemFolderRoot", "", "Root=/usr/\n", {"--no-db-check"}, "is a system folder"},
      {"RootLinkedToSlash",
       "",
       "Root=" + (Dir() / "to-slash").string() + "\n",
       {"--no-db-check"},
       "leads to the system folder /"},
      {"EmptyReport", "", "", {"--no-db-check", "--report", ""}, "--report: must not be empty"},
      {"EmptyLog", "", "", {"--no-db-check", "--log", ""}, "--log: must not be empty"},
      {"ReportFolderMissing",
       "",
       "",
       {"--no-db-check", "--report", (Dir() / "no/r.json").string()},
       "does not exist"},
      {"ReportIsAFolder", "", "", {"--no-db-check", "--report", Temp().string()}, "is a folder"},
      {"ReportUnwritable",
       "",
       "",
       {"--no-db-check", "--report", "/proc/orva-report.json"},
       "The report file /proc/orva-report.json cannot be written"},
      {"LogUnwritable",
       "",
       "",
       {"--no-db-check", "--log", "/proc/orva.log"},
       "Cannot open the log file /proc/orva.log"},
      {"LogIsALink",
       "",
       "",
       {"--no-db-check", "--log", logLink.string()},
       "Cannot open the log file " + logLink.string() +
           ": it is a symbolic link, which is not followed"},
      {"NoDatabaseNames",
       "",
       "",
       {"--report", report},
       "No database server and name: give --server and --database"},
  };
  for (const Case& c : cases) {
    // The fresh root must stay absent; the root cases replace the whole line.
    std::string text = deployment;
    const std::string root = c.settingFrom.empty() && !c.settingTo.empty()
                                 ? c.settingTo
                                 : "Root=" + fresh.string() + "\n";
    text.replace(text.find(rootLine), rootLine.size(), root);
    if (!c.settingFrom.empty())
      text.replace(text.find(c.settingFrom), c.settingFrom.size(), c.settingTo);
    std::ofstream(DeploymentPath(), std::ios::trunc) << text;
    const auto before = Listing(Dir());

    const ChildResult result = Run(c.args);
    EXPECT_EQ(result.status, 2) << c.label << ": " << result.err;
    EXPECT_THAT(result.err, HasSubstr(c.message)) << c.label;
    EXPECT_EQ(result.out, "") << c.label;
    EXPECT_EQ(Listing(Dir()), before) << c.label;
    EXPECT_FALSE(fs::exists(fresh)) << c.label;
  }

  // A deployment file that never ends is refused at once.
  const ChildResult endless = RunOrvaInstall({"run", "--deployment", "/dev/zero", "--mirror",
                                              "working", "--main", "Desk", "--no-db-check"},
                                             Dir());
  EXPECT_EQ(endless.status, 2) << endless.err;
  EXPECT_THAT(
      endless.err,
      HasSubstr("Deployment settings /dev/zero cannot be read: it is a device, not a file"));
  // So is one far larger than any deployment file (sparse: nothing is written).
  const fs::path huge = Dir() / "huge.ini";
  std::ofstream(huge).put('[');
  fs::resize_file(huge, std::uintmax_t{64} << 20);
  const ChildResult large = RunOrvaInstall(
      {"run", "--deployment", huge.string(), "--mirror", "working", "--main", "Desk"}, Dir());
  EXPECT_EQ(large.status, 2) << large.err;
  EXPECT_THAT(large.err, HasSubstr("Deployment settings " + huge.string() +
                                   " cannot be read: it is larger than the limit of 16 MiB"));

  // An empty --deployment does not fall back to the default file.
  const ChildResult empty = RunOrvaInstall(
      {"run", "--deployment", "", "--mirror", "working", "--main", "Desk", "--no-db-check"}, Dir());
  EXPECT_EQ(empty.status, 2) << empty.err;
  EXPECT_THAT(empty.err, HasSubstr("--deployment: must not be empty"));
}

TEST_F(CliRunTest, AReportThatCannotBeWrittenAtTheEndFailsTheRun) {
  Publish();
  const fs::path folder = Dir() / "reports";
  fs::create_directory(folder);
  // The report's folder goes away while the run downloads.
  server_.Route("/files/Charts.dll", [folder](const HttpRequest&) {
    fs::remove_all(folder);
    return HttpResponse::Text("Charts contents");
  });
  const ChildResult result =
      Run({"--no-db-check", "--module", "Charts", "--report", (folder / "r.json").string()});
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_THAT(result.out, ::testing::EndsWith("\nThe software was succesfully installed.\n"));
  EXPECT_THAT(result.err, HasSubstr("Cannot write the report " + (folder / "r.json").string()));
  EXPECT_EQ(ReadFile(Root() / "Charts.dll"), "Charts contents");
}

}  // namespace
}  // namespace orva::test
