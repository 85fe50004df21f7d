// The courses of one installer thread: which status codes its row receives,
// what lands under the install root, and which errors are reported.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "catalogue/meta_global.h"
#include "installer/description.h"
#include "tests/installer/engine/engine_fixture.h"
#include "tests/installer/zip_builder.h"

namespace orva::test {
namespace {

namespace fs = std::filesystem;
using V = std::vector<int32_t>;
// Short alias so expected courses read as {202, P, 202, 200}.
constexpr int32_t P = PROGRESS;

// One placement scenario: what is served under /files/, what is appended to its URL, whether the
// body is a zip holding lib.dll, the module's overwrite flag, any lib.dll already present, and the
// expected course, installed name and content.
struct PlacementCase {
  const char* label;
  const char* served;     // path under /files/
  const char* urlSuffix;  // appended to the module's URL
  bool archive;
  bool overwrite;
  const char* existing;  // content of lib.dll before the run, or nullptr
  V course;
  const char* installedAs;
  const char* content;
};

class PlacementTest : public EngineTest, public ::testing::WithParamInterface<PlacementCase> {};

// One row per case: the served body is "NEW" either plain or as lib.dll inside a zip, and the test
// checks its course, the file left under the root, that no error was reported and that the
// temporary folder is empty.
TEST_P(PlacementTest, CourseAndResult) {
  const auto& c = GetParam();
  const std::string body = c.archive ? ZipBytes(Dir().string(), {{"lib.dll", "NEW"}}) : "NEW";
  TModuleInfo m = Served("lib", "module", c.served, body);
  // The suffix goes after the routed path, so in QueryMakesPlainFile the expected installed name
  // keeps "?v=2" and the file is placed unextracted, as its name no longer ends in .zip.
  m.url += c.urlSuffix;
  m.overwrite = c.overwrite;
  Meta.Modules = {m};
  // Written under the sandbox's root folder, the same place Root() names.
  if (c.existing != nullptr) WriteFile("root/lib.dll", c.existing);

  Run({0});

  EXPECT_EQ(RowCourse(0), c.course);
  EXPECT_EQ(ReadFile(Root() / c.installedAs), c.content);
  // The streamed message is evaluated only when the check fails, that is when errors_ is not
  // empty.
  EXPECT_TRUE(errors_.empty()) << errors_.front();
  // Only a row with work has a thread.
  EXPECT_EQ(partCount_, c.course.size() == 1 ? 0 : 1);
  EXPECT_TRUE(fs::is_empty(Temp())) << "temporary file left behind";
}

// For plain files overwrite decides whether an existing lib.dll is replaced; the archive cases
// expect the opposite: without overwrite the extracted file replaces OLD, with it OLD stays. The
// extension check is expected to ignore case.
INSTANTIATE_TEST_SUITE_P(
    Courses, PlacementTest,
    ::testing::Values(
        PlacementCase{
            "Plain", "lib.dll", "", false, false, nullptr, {202, P, 202, 200}, "lib.dll", "NEW"},
        PlacementCase{"PlainKeepsExisting",
                      "lib.dll",
                      "",
                      false,
                      false,
                      "OLD",
                      // Kept at once: no thread, no download.
                      {200},
                      "lib.dll",
                      "OLD"},
        PlacementCase{"PlainOverwrite",
                      "lib.dll",
                      "",
                      false,
                      true,
                      "OLD",
                      {202, P, 202, 200},
                      "lib.dll",
                      "NEW"},
        PlacementCase{"ArchiveReplaces",
                      "pack.zip",
                      "",
                      true,
                      false,
                      "OLD",
                      {202, P, 202, 200},
                      "lib.dll",
                      "NEW"},
        PlacementCase{"ArchiveOverwriteKeeps",
                      "pack.zip",
                      "",
                      true,
                      true,
                      "OLD",
                      {202, P, 202, 200},
                      "lib.dll",
                      "OLD"},
        PlacementCase{"UpperCaseZipIsArchive",
                      "pack.ZIP",
                      "",
                      true,
                      false,
                      nullptr,
                      {202, P, 202, 200},
                      "lib.dll",
                      "NEW"},
        PlacementCase{"QueryMakesPlainFile",
                      "pack.zip",
                      "?v=2",
                      false,
                      false,
                      nullptr,
                      {202, P, 202, 200},
                      "pack.zip?v=2",
                      "NEW"}),
    [](const ::testing::TestParamInfo<PlacementCase>& param) {
      // The label names each instance in the test output.
      return std::string(param.param.label);
    });

// The slow module is served in pieces so its download outlasts the service's; the launch callback
// records whether slow.dll was already placed when the service installer ran, though the service
// row is listed first.
TEST_F(EngineTest, ServiceArchiveIsInstalledAfterTheOtherModulesAndStarted) {
  ServeSlowly("slow.dll", std::string(4000, 's'));
  TModuleInfo slow = Served("slow", "module", "unused", "");
  slow.url = server_.Url("/files/slow.dll");
  TModuleInfo svc = Served("Svc", "service", "svc.zip",
                           ZipBytes(Dir().string(), {{"Svc.exe", "binary"}, {"svc.conf", "c"}}));
  // Surrounding spaces: the OS layer registers "OrvaSvc", and the test expects that name to be
  // found running.
  svc.winservicename = " OrvaSvc ";
  svc.serviceinstallcmd = "--install";
  Meta.Modules = {svc, slow};
  bool slowPlacedFirst = false;
  // Stands in for the installer: registering the service lets the engine's start find it.
  os_.OnLaunch([&](const std::string&, const std::string&, std::string&) {
    slowPlacedFirst = fs::exists(Root() / "slow.dll");
    os_.AddService("OrvaSvc");
    return 0;
  });

  Run({0, 1});

  EXPECT_EQ(RowCourse(0), (V{202, P, 202, 200}));
  EXPECT_EQ(RowCourse(1), (V{202, P, 202, 200}));
  const std::string exe = (Root() / "Svc.exe").string();
  // Exactly one launch: the extracted Svc.exe with the install command, and the install root
  // followed by a slash.
  EXPECT_EQ(os_.CallsStartingWith("Launch"),
            std::vector<std::string>{"Launch " + exe + "|--install|" + Root().string() + "/"});
  EXPECT_TRUE(slowPlacedFirst);
  EXPECT_TRUE(os_.IsRunning("OrvaSvc"));
  // Extracted programs must be executable by their owner.
  EXPECT_TRUE(fs::status(exe).permissions() != fs::perms::none &&
              (fs::status(exe).permissions() & fs::perms::owner_exec) != fs::perms::none);
  EXPECT_TRUE(errors_.empty());
}

// The route handler observes the service's state when the download request arrives.
TEST_F(EngineTest, PresentServiceIsStoppedBeforeTheDownloadAndStartedNotReinstalled) {
  TModuleInfo svc = Served("Svc", "service", "Svc.exe", "binary");
  svc.winservicename = "OrvaSvc";
  Meta.Modules = {svc};
  os_.AddService("OrvaSvc", true);
  bool stoppedDuringDownload = false;
  server_.Route("/files/Svc.exe", [&](const HttpRequest&) {
    stoppedDuringDownload = !os_.IsRunning("OrvaSvc");
    return HttpResponse::Text("binary");
  });

  Run({0});

  EXPECT_TRUE(stoppedDuringDownload);
  EXPECT_TRUE(os_.CallsStartingWith("Launch").empty());
  EXPECT_TRUE(os_.IsRunning("OrvaSvc"));
  EXPECT_EQ(RowCourse(0), (V{202, P, 202, 200}));
}

// The archive lacks Svc.exe, so the service cannot be installed after extraction; the run still
// reaches its completion exactly once.
TEST_F(EngineTest, MissingServiceFileEndsFailedAndTheRunCompletes) {
  TModuleInfo svc =
      Served("Svc", "service", "svc.zip", ZipBytes(Dir().string(), {{"other.exe", "x"}}));
  svc.winservicename = "OrvaSvc";
  Meta.Modules = {svc};

  Run({0});

  EXPECT_EQ(RowCourse(0), (V{202, P, 202, 501}));
  EXPECT_EQ(errors_, std::vector<std::string>{FormatDescription(
                         "Service could not be installed. File not found.", "( Svc module )")});
  EXPECT_EQ(Cell(0, ColumnMap.Error), "0");
  EXPECT_EQ(callbacks_, 1);
}

// The description holds braces, which the RTF error text must escape as \{ and \}.
TEST_F(EngineTest, AServiceWhoseArchiveCannotBeOpenedEndsFailedAndIsNotInstalled) {
  // A broken archive: the row fails with the template's entry and goes no
  // further (no service installation that could only fail again, no "done").
  TModuleInfo svc = Served("Svc", "service", "svc.zip", "not a zip", "Svc {x}");
  svc.winservicename = "OrvaSvc";
  Meta.Modules = {svc};

  Run({0});

  EXPECT_EQ(RowCourse(0), (V{202, P, 202, 501}));
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_NE(errors_[0].find("Archive svc.zip cannot be opened"), std::string::npos) << errors_[0];
  EXPECT_NE(errors_[0].find("\\cf1\\b ( Svc \\{x\\} )\\lang1033"), std::string::npos) << errors_[0];
  EXPECT_TRUE(os_.CallsStartingWith("Launch").empty());
  EXPECT_TRUE(os_.CallsStartingWith("ServiceStart OrvaSvc").empty());
  // Nothing extracted or placed.
  EXPECT_TRUE(Files().empty());
}

// A folder with content where lib.dll must go makes only that row's placement fail; the next row
// still succeeds and the folder survives.
TEST_F(EngineTest, FailedPlacementIsReportedAndTheRunGoesOn) {
  fs::create_directories(Root() / "lib.dll" / "inside");  // a folder in the way
  Meta.Modules = {Served("lib", "module", "lib.dll", "NEW"), Served("b", "module", "b.dll", "B")};

  Run({0, 1});

  EXPECT_EQ(RowCourse(0), (V{202, P, 202, 501}));
  EXPECT_EQ(RowCourse(1), (V{202, P, 202, 200}));
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_NE(errors_[0].find("lib.dll"), std::string::npos) << errors_[0];
  EXPECT_TRUE(fs::is_directory(Root() / "lib.dll" / "inside"));
  EXPECT_TRUE(fs::is_empty(Temp()));
}

TEST_F(EngineTest, FailedDownloadCancelsTheRun) {
  TModuleInfo missing = Served("gone", "module", "unused", "");
  missing.url = server_.Url("/files/gone.dll");  // not routed: 404
  ServeSlowly("slow.dll", std::string(8000, 's'), 20);
  TModuleInfo slow = Served("slow", "module", "unused2", "");
  slow.url = server_.Url("/files/slow.dll");
  Meta.Modules = {missing, slow};

  Run({0, 1});

  EXPECT_EQ(RowCourse(0), (V{202, P, 501}));
  // The other thread stops at whichever checkpoint it reaches next: before
  // its download, or in a progress report (then with "Operation aborted").
  const V slowCourse = RowCourse(1);
  const std::vector<V> allowed = {{202, 404}, {202, 501, 404}, {202, P, 501, 404}};
  EXPECT_NE(std::find(allowed.begin(), allowed.end(), slowCourse), allowed.end())
      << ::testing::PrintToString(slowCourse);
  // A two-status course means the slow row stopped before its download and reported nothing;
  // otherwise it adds the abort error.
  ASSERT_EQ(errors_.size(), slowCourse.size() == 2 ? 1u : 2u);
  EXPECT_NE(errors_[0].find("404"), std::string::npos) << errors_[0];
  if (errors_.size() == 2) {
    EXPECT_EQ(errors_[1], FormatDescription("Operation aborted", "( slow module )"));
  }
  EXPECT_TRUE(Files().empty());
  EXPECT_TRUE(fs::is_empty(Temp()));
}

// The test expects this digest to accept good's body "NEW" even padded with spaces, and to reject
// bad's "NEW!".
TEST_F(EngineTest, ChecksumMismatchIsAFailedDownloadAndALaterRunStartsAfresh) {
  const std::string newDigest = "A253FF09C5A8678E1FD1962B2C329245E139E45F9CC6CED4E5D7AD42C4108FC0";
  TModuleInfo bad = Served("bad", "module", "bad.dll", "NEW!");
  bad.sha256 = newDigest;
  TModuleInfo good = Served("good", "module", "good.dll", "NEW");
  good.sha256 = " " + newDigest + " ";
  Meta.Modules = {bad, good};

  // Only row 0 runs here; the good module is left for the second run.
  Run({0});
  EXPECT_EQ(RowCourse(0), (V{202, P, 501}));
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_NE(errors_[0].find("SHA-256"), std::string::npos) << errors_[0];
  EXPECT_FALSE(fs::exists(Root() / "bad.dll"));
  EXPECT_TRUE(fs::is_empty(Temp()));

  // The failed download cancelled that run; the next one is not born cancelled.
  callbacks_ = 0;
  // callbacks_ is reset first, or WaitForEnd would return on the first run's count. Module 1
  // becomes row 0 of this run, since rows follow the item list.
  Run({1});
  // Row 0 still holds the first run's statuses, so only its last status is checked.
  EXPECT_EQ(RowCourse(0).back(), 200);
  EXPECT_EQ(ReadFile(Root() / "good.dll"), "NEW");
  EXPECT_TRUE(errors_.empty());
}

}  // namespace
}  // namespace orva::test

namespace orva::test {
namespace {

// Installed files are for every account that runs the product: the modes a
// new file usually gets, programs executable. A file kept because overwrite
// is off is not touched at all. Downloads never pass through the temporary
// folder, so a missing one costs nothing.
TEST_F(EngineTest, PlacedFilesGetUsualModesAndKeptFilesStayUntouched) {
  // A missing temporary folder must not make any row fail.
  setenv("TMPDIR", (Dir() / "no such folder").c_str(), 1);
  TModuleInfo lib = Served("lib", "module", "lib.dll", "LIB");
  TModuleInfo tool = Served("tool", "exe", "tool.exe", "TOOL");
  TModuleInfo kept = Served("kept", "module", "kept.dll", "NEW");
  lib.overwrite = tool.overwrite = true;
  Meta.Modules = {lib, tool, kept};
  // Distinctive mode and a time 400 days back, so any rewrite or chmod of the kept file would
  // show.
  const fs::path keptFile = WriteFile("root/kept.dll", "OLD");
  fs::permissions(keptFile, fs::perms(0640));
  const auto keptTime = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  fs::last_write_time(keptFile, keptTime);

  Run({0, 1, 2});

  EXPECT_TRUE(errors_.empty()) << errors_.front();
  // umask can only be read by setting it, so it is set to 0 and restored; with 022 the expected
  // modes are 0644 and 0755.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(static_cast<mode_t>(fs::status(Root() / "lib.dll").permissions()), 0666 & ~mask);
  EXPECT_EQ(static_cast<mode_t>(fs::status(Root() / "tool.exe").permissions()), 0777 & ~mask);
  EXPECT_EQ(ReadFile(keptFile), "OLD");
  EXPECT_EQ(static_cast<mode_t>(fs::status(keptFile).permissions()), 0640u);
  EXPECT_EQ(fs::last_write_time(keptFile), keptTime);
  // Only the three module files: no leftovers beside them.
  EXPECT_EQ(Files(), (std::vector<std::string>{"kept.dll", "lib.dll", "tool.exe"}));
}

}  // namespace
}  // namespace orva::test
