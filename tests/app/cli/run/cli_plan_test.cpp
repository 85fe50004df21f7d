// orva-install plan: what a run with the same selection would do with each
// row, and proof that asking changes nothing under the root or in the
// service manager.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "json/json_reader.h"
#include "tests/app/cli/run/cli_run_fixture.h"
#include "tests/support/json_schema_check.h"
#include "tests/support/systemd/systemd_namespace.h"

namespace orva::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAreArray;

const fs::path kFixtures = ORVA_PE_FIXTURE_DIR;
const fs::path kCatalogueVersion = kFixtures / "version_3_1_5_0_x86.exe";  // 3.1.5.0
const fs::path kOtherVersion = kFixtures / "version_10_0_19041_1.exe";     // 10.0.19041.1

// Every path under `root` (the root itself included) with its kind, size,
// mode and modification time: equal listings mean nothing was touched.
std::map<std::string, std::string> Listing(const fs::path& root) {
  // One stat buffer is shared by every call of the lambda. Keys are made relative to the root's
  // parent, so the root itself appears under its own folder name rather than as ".".
  std::map<std::string, std::string> listing;
  struct stat st {};
  auto add = [&](const fs::path& path) {
    // lstat records a link itself and does not follow it. A path that cannot be stat'ed, such as a
    // root that does not exist, is skipped, so a missing root gives an empty listing.
    if (lstat(path.c_str(), &st) != 0) return;
    listing[path.lexically_relative(root.parent_path()).string()] =
        std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
        std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
  };
  add(root);
  // The error_code form stops the walk quietly when the root is missing or unreadable, instead of
  // throwing.
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    add(it->path());
  return listing;
}

// The status field is the plan's exit status: 10 when it reports changes and 0 when it reports
// none. A row's installedVersion is empty when nothing is installed.
struct PlanCase {
  const char* name;
  bool rootExists;
  std::map<std::string, fs::path> files;  // name under the root -> source file
  std::string reportsExtra;               // further catalogue members of Reports
  int status;
  const char* logDatabase;
  std::vector<std::string> rows;  // "type|name|action|version|installedVersion"
};

// In PartlyInstalled, Log.fdb is already there, so logDatabase is "present" and there is no
// database row. Reports at 10.0.19041.1 with overwrite on becomes "update". In OlderFileKept,
// overwrite is off, so it becomes "kept", and a kept row alone still gives status 0.
const std::vector<PlanCase> kCases = {
    {"FreshRootThatDoesNotExistYet",
     false,
     {},
     "",
     10,
     "install",
     {"viewer|LogViewer|install|3.1.5.0|", "database|Log|install|3.1.5.0|",
      "exe|Desk|install|3.1.5.0|", "dll|Reports|install|3.1.5.0|", "dll|Charts|install|3.1.5.0|"}},
    {"PartlyInstalled",
     true,
     {{"Desk.exe", kCatalogueVersion}, {"Reports.dll", kOtherVersion}, {"Log.fdb", ""}},
     R"(,"overwrite":true)",
     10,
     "present",
     {"viewer|LogViewer|install|3.1.5.0|", "exe|Desk|up to date|3.1.5.0|3.1.5.0",
      "dll|Reports|update|3.1.5.0|10.0.19041.1", "dll|Charts|install|3.1.5.0|"}},
    {"AllUpToDate",
     true,
     {{"LogViewer.exe", kCatalogueVersion},
      {"Desk.exe", kCatalogueVersion},
      {"Reports.dll", kCatalogueVersion},
      {"Charts.dll", kCatalogueVersion},
      {"Log.fdb", ""}},
     "",
     0,
     "present",
     {"viewer|LogViewer|up to date|3.1.5.0|3.1.5.0", "exe|Desk|up to date|3.1.5.0|3.1.5.0",
      "dll|Reports|up to date|3.1.5.0|3.1.5.0", "dll|Charts|up to date|3.1.5.0|3.1.5.0"}},
    // A plain file at another version that the run leaves alone (overwrite off).
    {"OlderFileKept",
     true,
     {{"LogViewer.exe", kCatalogueVersion},
      {"Desk.exe", kCatalogueVersion},
      {"Reports.dll", kOtherVersion},
      {"Charts.dll", kCatalogueVersion},
      {"Log.fdb", ""}},
     "",
     0,
     "present",
     {"viewer|LogViewer|up to date|3.1.5.0|3.1.5.0", "exe|Desk|up to date|3.1.5.0|3.1.5.0",
      "dll|Reports|kept|3.1.5.0|10.0.19041.1", "dll|Charts|up to date|3.1.5.0|3.1.5.0"}},
};

class PlanTest : public CliRunTest, public ::testing::WithParamInterface<PlanCase> {};

std::vector<std::string> PlanRows(const json::Value& plan) {
  std::vector<std::string> rows;
  for (const json::Value& row : plan.Find("rows")->Elements()) {
    std::string line;
    for (const char* member : {"type", "name", "action", "version", "installedVersion"})
      line += (line.empty() ? "" : "|") + row.Find(member)->Text();
    rows.push_back(line);
  }
  return rows;
}

TEST_P(PlanTest, SaysWhatARunWouldDoAndChangesNothing) {
  const PlanCase& c = GetParam();
  for (CatalogueEntry& entry : catalogue_) entry.extra += R"(,"version":"3.1.5.0")";
  Entry("Reports").extra += c.reportsExtra;
  Publish();
  if (!c.rootExists) fs::remove_all(Root());
  for (const auto& [name, source] : c.files) {
    // An empty source stands for the log database: only its presence matters, not its bytes.
    if (source.empty())
      WriteFile("root/" + name, "database");
    else
      fs::copy_file(source, Root() / name);
  }
  // The listing is taken after the case's files are in place, so only changes made by the plan
  // itself would show.
  const auto before = Listing(Root());

  const std::vector<std::string> args = {"plan",     "--deployment", DeploymentPath().string(),
                                         "--mirror", "working",      "--main",
                                         "Desk",     "--module",     "Charts"};
  // The plan runs twice with the same selection. The JSON form is checked against the schema and
  // its rows, and the table form only for its closing sentence; both must give the same exit
  // status.
  std::vector<std::string> asJson = args;
  asJson.push_back("--json");
  const ChildResult json = RunOrvaInstall(asJson, Dir());
  ASSERT_EQ(json.status, c.status) << json.err;
  EXPECT_EQ(SchemaProblems("plan.schema.json", json.out, Dir()), "") << json.out;
  const json::Value plan = json::Parse(json.out);
  EXPECT_EQ(plan.Find("changes")->AsBoolean(), c.status == 10);
  EXPECT_EQ(plan.Find("logDatabase")->Text(), c.logDatabase);
  EXPECT_THAT(PlanRows(plan), ElementsAreArray(c.rows));

  const ChildResult table = RunOrvaInstall(args, Dir());
  EXPECT_EQ(table.status, c.status) << table.err;
  EXPECT_THAT(table.out, testing::HasSubstr(c.status == 10 ? "A run would install or update"
                                                           : "A run would change nothing"));

  // Modification times are compared to the nanosecond, so even rewriting a file with the same
  // bytes fails here.
  EXPECT_EQ(Listing(Root()), before) << "plan changed the install root";
  EXPECT_EQ(fs::exists(Root()), c.rootExists);
  EXPECT_THAT(TempFiles(), testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, PlanTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An unknown main module must exit with 2 and name the module; an unreachable mirror must exit
// with 3. Neither may touch the root.
TEST_F(CliRunTest, PlanRefusesWhatRunRefuses) {
  Publish();
  const auto before = Listing(Root());
  const ChildResult unknown = RunOrvaInstall(
      {"plan", "--deployment", DeploymentPath().string(), "--mirror", "working", "--main", "Nope"},
      Dir());
  EXPECT_EQ(unknown.status, 2) << unknown.err;
  EXPECT_THAT(unknown.err, testing::HasSubstr("Nope"));
  const ChildResult noMirror = RunOrvaInstall({"plan", "--deployment", DeploymentPath().string(),
                                               "--mirror", "http://127.0.0.1:1", "--main", "Desk"},
                                              Dir());
  EXPECT_EQ(noMirror.status, 3) << noMirror.err;
  EXPECT_EQ(Listing(Root()), before);
}

// A module whose checkWinService service exists counts as installed; the
// service manager's units are the same before and after the plan.
class PlanServiceTest : public CliRunTest {};

TEST_F(PlanServiceTest, ServicePresentMeansAlreadyInstalledAndNothingIsTouched) {
  // Unavailable() returns the reason the namespace cannot be used, or an empty string when it can.
  if (const std::string missing = SystemdNamespace::Unavailable(); !missing.empty())
    GTEST_SKIP() << missing;
  // The unit sleeps forever, so it stays active while the plan looks for it.
  // DefaultDependencies=no spares it systemd's implicit dependencies inside the namespace.
  const std::vector<UnitFile> units = {
      {"orva-plan-probe.service",
       "[Unit]\nDefaultDependencies=no\n[Service]\nExecStart=/bin/sleep infinity\n"}};
  SystemdNamespace systemd(units);
  ASSERT_EQ(systemd.Systemctl({"start", "orva-plan-probe.service"}).exitCode, 0);
  // The service name differs in case from the unit name, yet the test expects Charts to count as
  // installed.
  Entry("Charts").extra += R"(,"checkWinService":"ORVA-Plan-Probe")";
  Publish();
  const auto unitList = [&] {
    return systemd.Systemctl({"list-units", "--all", "--no-legend", "--plain", "--no-pager"})
        .output;
  };
  const std::string unitsBefore = unitList();
  const auto before = Listing(Root());

  // Standard output only: the JSON document.
  const CommandResult planned = systemd.Run(
      {"/bin/sh", "-c",
       std::string(ORVA_INSTALL_BIN) + " plan --deployment '" + DeploymentPath().string() +
           "' --mirror working --main Desk --module Charts --json 2>/dev/null"});
  ASSERT_EQ(planned.exitCode, 10) << planned.output;
  const json::Value plan = json::Parse(planned.output);
  // An "already installed" row has both its version and installedVersion empty.
  EXPECT_THAT(PlanRows(plan), testing::Contains("dll|Charts|already installed||"));
  // `list` tells the same module's state in the same words.
  const CommandResult listed =
      systemd.Run({"/bin/sh", "-c",
                   std::string(ORVA_INSTALL_BIN) + " list --deployment '" +
                       DeploymentPath().string() + "' --mirror working --json 2>/dev/null"});
  ASSERT_EQ(listed.exitCode, 0) << listed.output;
  std::string chartsState;
  const json::Value list = json::Parse(listed.output);
  for (const json::Value& module : list.Elements())
    if (module.Find("name")->Text() == "Charts") chartsState = module.Find("state")->Text();
  EXPECT_EQ(chartsState, "already installed");
  // The unit listing is compared as text, so a started, stopped or added unit would show.
  EXPECT_EQ(unitList(), unitsBefore);
  EXPECT_EQ(Listing(Root()), before);
}

}  // namespace
}  // namespace orva::test
