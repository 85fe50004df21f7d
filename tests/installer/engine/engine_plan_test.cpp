// Building the plan: row order, rows without work, and what the plan reads
// from the system.
#include <gtest/gtest.h>

#include <filesystem>

#include "catalogue/meta_global.h"
#include "core/error.h"
#include "installer/description.h"
#include "tests/installer/engine/engine_fixture.h"

namespace orva::test {
namespace {

namespace fs = std::filesystem;

// Builds a catalogue entry with no url, version or file, whose description repeats its name and
// whose check and service name are both `service`; its row reads as already installed when that
// service exists.
TModuleInfo Installed(const std::string& name, const std::string& type,
                      const std::string& service) {
  TModuleInfo m;
  m.name = name;
  m.moduleType = type;
  m.description = name;
  m.checkWinService = service;
  m.winservicename = service;
  return m;
}

TEST_F(EngineTest, RowOrderWithAndWithoutTheLogDatabase) {
  os_.AddService("s1");
  os_.AddService("s2");
  os_.AddService("v1");
  os_.AddService("db");
  os_.AddService("m");
  // S1's type is " Service " and S2 names "S2" while only "s2" exists, yet both rows are expected
  // installed and row 0's type cell reads "service", so types and service names must match
  // regardless of case and surrounding spaces.
  Meta.Services = {Installed("S1", " Service ", "s1"), Installed("S2", "service", "S2")};
  Meta.Viewers = {Installed("V1", "viewer", "v1")};
  Meta.DataBase = Installed("DB", "database", "db");
  Meta.DataBase.url = "http://mirror.invalid/Log.fdb";
  Meta.Modules = {Installed("M0", "module", "m"), Installed("M1", "dll", "m")};
  Meta.Installer = {Installed("I", "installer", "m")};

  // Expected rows: every service, then the viewer, then the database only when Log.fdb is missing
  // from the root, then one row per item in the order given, so item 1 appears twice and the
  // installer entry gets no row.
  for (const bool logDatabase : {true, false}) {
    SCOPED_TRACE(logDatabase ? "with Log.fdb" : "without Log.fdb");
    if (!logDatabase) fs::remove(Root() / "Log.fdb");
    callbacks_ = 0;
    Run({1, 0, 1});
    const std::vector<std::string> expected =
        logDatabase ? std::vector<std::string>{"S1", "S2", "V1", "M1", "M0", "M1"}
                    : std::vector<std::string>{"S1", "S2", "V1", "DB", "M1", "M0", "M1"};
    ASSERT_EQ(view_.RecordCount(), static_cast<int32_t>(expected.size()));
    for (size_t row = 0; row < expected.size(); ++row) {
      const auto r = static_cast<int32_t>(row);
      EXPECT_EQ(Cell(r, ColumnMap.Description),
                FormatDescription(expected[row], "(Already installed)"));
      EXPECT_EQ(Cell(r, ColumnMap.Status), "200");
    }
    EXPECT_EQ(Cell(0, ColumnMap.ModuleType), "service");
    EXPECT_EQ(Cell(2, ColumnMap.ModuleType), "viewer");
  }

  // A catalogue whose database entry has no address: there is nothing to
  // download, so the entry joins no plan instead of failing every run.
  Meta.DataBase = TModuleInfo{};
  callbacks_ = 0;
  Run({0});
  // Four rows: S1, S2, V1 and M0 for item 0, with no DB row although Log.fdb was removed above;
  // the single callback shows the run completed.
  EXPECT_EQ(view_.RecordCount(), 4);
  EXPECT_EQ(callbacks_, 1);
  EXPECT_TRUE(errors_.empty());
}

TEST_F(EngineTest, NothingToDoCompletesAtOnceWithoutTouchingServices) {
  os_.AddService("core", true);
  Meta.Services = {Installed("Core", "service", "core")};
  Meta.Modules = {Installed("M", "module", "core")};
  // Drives the manager directly so the test can see that, with every row already installed, the
  // callback runs before Start returns, on the main thread, with no parts and no service stop or
  // start.
  TInstallManager::Clear();
  TInstallManager::AddDownloadItem(0);
  TInstallManager::Prepare(view_);
  bool onMainThread = false;
  TInstallManager::Start([&] {
    ++callbacks_;
    onMainThread = loop_.IsMainThread();
    partCount_ = TInstallManager::PartCount();
  });
  EXPECT_EQ(callbacks_, 1) << "called before Start returned";
  EXPECT_TRUE(onMainThread);
  EXPECT_EQ(partCount_, 0);
  EXPECT_TRUE(os_.CallsStartingWith("ServiceSt").empty());
}

TEST_F(EngineTest, VersionDecidesBetweenUpToDateAndReinstall) {
  struct Case {
    const char* installedVersion;  // nullptr: no file
    const char* catalogueVersion;
    bool upToDate;
  };
  const Case cases[] = {
      {"2.0.0.0", "2.0", true}, {"2.0.0.1", "2.0.0.0", false}, {"1.9.0.0", "2.0.0.0", false},
      {"", "", true},           {nullptr, "2.0.0.0", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.catalogueVersion) + " vs " +
                 (c.installedVersion ? c.installedVersion : "no file"));
    TModuleInfo m = Served("lib", "module", "lib.dll", "NEW");
    m.version = c.catalogueVersion;
    // Replaced when outdated: with `overwrite` off the file would be kept.
    m.overwrite = true;
    Meta.Modules = {m};
    // Cleared each pass so one case's file is never seen by the next.
    fs::remove(Root() / "lib.dll");
    if (c.installedVersion != nullptr) {
      WriteFile("root/lib.dll", "OLD");
      os_.SetFileVersion((Root() / "lib.dll").string(), c.installedVersion);
    }
    callbacks_ = 0;
    Run({0});
    EXPECT_EQ(partCount_, c.upToDate ? 0 : 1);
    EXPECT_EQ(Cell(0, ColumnMap.Description),
              FormatDescription("lib module", c.upToDate ? "(Already to date)" : ""));
  }
}

TEST_F(EngineTest, PlanReadsTheServiceListOnceAndEachFileVersionOnce) {
  for (int i = 0; i < 50; ++i) os_.AddService("svc" + std::to_string(i));
  for (int i = 0; i < 50; ++i)
    Meta.Services.push_back(
        Installed("S" + std::to_string(i), "service", "svc" + std::to_string(i)));
  TModuleInfo m = Installed("lib", "module", "");
  m.version = "1.0";
  Meta.Modules = {m};
  WriteFile("root/lib.dll", "x");
  os_.SetFileVersion((Root() / "lib.dll").string(), "1.0.0.0");

  // Fifty service rows plus three rows for the same module make 53, yet the service list is read
  // in one call, no service is queried alone, and the file version is read once for all three
  // rows.
  Run({0, 0, 0});

  EXPECT_EQ(os_.CallsStartingWith("ServiceGetList").size(), 1u);
  EXPECT_TRUE(os_.CallsStartingWith("ServiceInstalled").empty());
  EXPECT_EQ(os_.CallsStartingWith("FileVersion").size(), 1u);
  EXPECT_EQ(view_.RecordCount(), 53);
  EXPECT_EQ(partCount_, 0);
}

// A plain file already there with `overwrite` off stays as it is: its row is
// kept at once, with no thread, no download and no service stopped, and a run
// of only such rows changes nothing.
TEST_F(EngineTest, AKeptRowDoesNoWork) {
  os_.AddService("core", true);
  TModuleInfo core = Installed("Core", "service", "core");
  core.winservicename = "core";
  Meta.Services = {core};
  TModuleInfo reports = Served("Reports", "module", "Reports.dll", "NEW");
  reports.version = "2.0.0.0";
  Meta.Modules = {reports};
  WriteFile("root/Reports.dll", "OLD");
  os_.SetFileVersion((Root() / "Reports.dll").string(), "1.0.0.0");

  Run({0});

  EXPECT_EQ(callbacks_, 1);
  EXPECT_EQ(partCount_, 0);
  EXPECT_TRUE(errors_.empty());
  EXPECT_EQ(RowCourse(1), (std::vector<int32_t>{STATUS_DONE}));
  EXPECT_EQ(server_.RequestCount("/files/Reports.dll"), 0u);
  EXPECT_TRUE(os_.CallsStartingWith("ServiceSt").empty());
  EXPECT_EQ(ReadFile(Root() / "Reports.dll"), "OLD");
}

TEST_F(EngineTest, PlanIsRefusedWhileARunIsGoingOn) {
  ServeSlowly("slow.dll", std::string(20000, 's'), 20);
  TModuleInfo slow = Served("slow", "module", "unused", "");
  slow.url = server_.Url("/files/slow.dll");
  Meta.Modules = {slow};
  PrepareAndStart({0});
  RecordingView other(loop_);
  // A second plan during a run throws Error, and the run already going still ends with its row
  // done.
  EXPECT_THROW(TInstallManager::Prepare(other), Error);
  WaitForEnd();
  EXPECT_EQ(RowCourse(0).back(), 200);
}

}  // namespace
}  // namespace orva::test
