// Honest outcomes: whatever keeps a module from being installed, set up or
// running reaches the error list with a message naming the cause, and its
// row ends failed.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "catalogue/meta_global.h"
#include "core/ascii.h"
#include "installer/description.h"
#include "installer/record/install_record.h"
#include "tests/installer/engine/engine_fixture.h"
#include "tests/support/engine/file_faults.h"

namespace orva::test {
namespace {

namespace fs = std::filesystem;

struct OutcomeCase {
  const char* Label;
  const char* Type;       // the module's type
  int32_t LaunchResult;   // what every launch gives
  bool InstallRegisters;  // a service's install command creates the service
  bool StartRefused;      // the service never starts
  const char* Message;    // the one error, with <root> for the install root
};

class OutcomeTest : public EngineTest, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(OutcomeTest, TheCauseIsReportedAndTheRowEndsFailed) {
  const OutcomeCase& c = GetParam();
  TModuleInfo m = Served("Tool", c.Type, "Tool.exe", "binary", "Tool");
  m.autorun = m.overwrite = true;
  m.winservicename = "OrvaTool";
  m.serviceinstallcmd = "--install";
  Meta.Modules = {m};
  os_.OnLaunch([&](const std::string&, const std::string&, std::string&) {
    if (c.InstallRegisters) os_.AddService("OrvaTool");
    return c.LaunchResult;
  });
  if (c.StartRefused) os_.RefuseStart("OrvaTool");

  Run({0});

  std::string message = c.Message;
  if (const size_t at = message.find("<root>"); at != std::string::npos)
    message.replace(at, 6, Root().string());
  EXPECT_EQ(errors_, std::vector<std::string>{FormatDescription(message, "( Tool )")});
  EXPECT_EQ(Cell(0, ColumnMap.Status), "501");
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, OutcomeTest,
    ::testing::Values(
        OutcomeCase{"SetupExitsWithThree", "exe", 3, false, false,
                    "The program <root>/Tool.exe ended with exit code 3."},
        OutcomeCase{"SetupCannotStart", "exe", -1, false, false,
                    "The program <root>/Tool.exe could not be started: the system refused to "
                    "start it."},
        OutcomeCase{"ServiceCommandFails", "service", 1, true, false,
                    "The program <root>/Tool.exe ended with exit code 1."},
        OutcomeCase{"ServiceCommandRegistersNothing", "service", 0, false, false,
                    "Service \"OrvaTool\" does not exist after its installation command."},
        OutcomeCase{"ServiceDoesNotStart", "service", 0, true, true,
                    "Service \"OrvaTool\" is not running after its start."}),
    [](const ::testing::TestParamInfo<OutcomeCase>& p) { return std::string(p.param.Label); });

// A file call that fails in a thread's own work is that row's error and, like
// a failed download, ends the run: nothing is reported installed that is not.
TEST_F(EngineTest, AFileFailureInTheThreadIsReportedAndCancelsTheRun) {
  Meta.Modules = {Served("lib", "module", "lib.dll", "LIB"), Served("b", "module", "b.dll", "B")};
  TFileFaults faults;
  faults.FailOn(os::posix::TFileCall::Open, ENOSPC, ".lib.dll.orva~");

  Run({0, 1});

  ASSERT_FALSE(errors_.empty());
  EXPECT_EQ(errors_[0], FormatDescription("Unable to write to " + (Root() / "lib.dll").string() +
                                              ": " + std::strerror(ENOSPC),
                                          "( lib module )"));
  EXPECT_EQ(Cell(0, ColumnMap.Status), "501");
  EXPECT_TRUE(Cell(1, ColumnMap.Status) == "404" || Cell(1, ColumnMap.Status) == "200");
  EXPECT_FALSE(fs::exists(Root() / "lib.dll"));
}

// An account that can write in the root swaps a link to a file outside it
// over the download's temporary name as the first bytes arrive. The bytes go
// into the file the engine created, never through the link; the link is not
// put in the module's place, and the row fails naming what happened.
TEST_F(EngineTest, ALinkSwappedOverADownloadRedirectsNothing) {
  const fs::path victim = WriteFile("victim.conf", "outside the root");
  Meta.Modules = {Served("lib", "module", "lib.dll", "LIB")};
  TFileFaults faults;
  fs::path swapped;
  faults.Before(os::posix::TFileCall::Write, [&] {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(Root(), error))
      if (entry.path().filename().string().starts_with(".lib.dll.orva~")) swapped = entry.path();
    if (swapped.empty()) return false;  // a write before the download's
    fs::remove(swapped);
    fs::create_symlink(victim, swapped);
    return true;
  });

  Run({0});

  ASSERT_FALSE(swapped.empty());
  EXPECT_EQ(ReadFile(victim), "outside the root");
  EXPECT_FALSE(fs::exists(Root() / "lib.dll"));
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_NE(errors_[0].find("its temporary file " + swapped.string() +
                            " was replaced while it was written"),
            std::string::npos)
      << errors_[0];
  EXPECT_EQ(Cell(0, ColumnMap.Status), "501");
}

// A placed file's folder flush is put off into the run's batch, but never past
// the module's "completed" entry: some flush happens while the file is in
// place and the record does not yet say so; otherwise a power loss could keep
// the entry and lose the rename.
TEST_F(EngineTest, APlacedFilesFolderIsFlushedBeforeItsModuleIsRecordedCompleted) {
  Meta.Modules = {Served("lib", "module", "lib.dll", "LIB")};
  const fs::path record = Root() / record::kRecordFileName;
  bool flushedWhilePlacedAndUnrecorded = false;
  TFileFaults faults;
  faults.Before(os::posix::TFileCall::Fsync, [&] {
    std::error_code error;
    const bool recorded =
        fs::exists(record, error) && ReadFile(record).find("\"completed\"") != std::string::npos;
    if (fs::exists(Root() / "lib.dll", error) && !recorded) flushedWhilePlacedAndUnrecorded = true;
    return false;  // watch every flush
  });

  Run({0});

  EXPECT_EQ(errors_, std::vector<std::string>{});
  EXPECT_EQ(ReadFile(Root() / "lib.dll"), "LIB");
  EXPECT_NE(ReadFile(record).find("\"completed\""), std::string::npos);
  EXPECT_TRUE(flushedWhilePlacedAndUnrecorded);
}

// A product service that ran before the run and does not run after it fails
// the run, even when no module of the run touched it.
TEST_F(EngineTest, AProductServiceThatDoesNotRunAgainIsAnError) {
  TModuleInfo main;
  main.name = "Main";
  main.description = "Main service";
  main.moduleType = "service";
  main.winservicename = main.checkWinService = "OrvaMain";
  Meta.Services = {main};
  Meta.Modules = {Served("lib", "module", "lib.dll", "LIB")};
  os_.AddService("OrvaMain", true);
  os_.RefuseStart("OrvaMain");

  Run({0});

  EXPECT_EQ(errors_, std::vector<std::string>{FormatDescription(
                         "Service \"OrvaMain\" is not running after the installation.",
                         "( Main service )")});
}

// However fast the dependent module is, its check waits for the service the
// same run installs.
TEST_F(EngineTest, ADependencyOfTheSameRunIsWaitedForWhicheverDownloadsFirst) {
  for (const bool serviceSlow : {false, true}) {
    SCOPED_TRACE(serviceSlow ? "service downloads slowly" : "tool downloads slowly");
    const std::string service = serviceSlow ? "OrvaDb1" : "OrvaDb2";
    const std::string svcFile = serviceSlow ? "Db1.exe" : "Db2.exe";
    const std::string toolFile = serviceSlow ? "tool1.exe" : "tool2.exe";
    ServeSlowly(serviceSlow ? svcFile : toolFile, std::string(3000, 's'));
    TModuleInfo svc =
        Served(svcFile.substr(0, 3), "service", serviceSlow ? "unused" : svcFile, "binary");
    svc.url = server_.Url("/files/" + svcFile);
    svc.winservicename = service;
    svc.serviceinstallcmd = "--install";
    TModuleInfo tool = Served("tool", "exe", serviceSlow ? toolFile : "unused", "binary");
    tool.url = server_.Url("/files/" + toolFile);
    tool.autorun = tool.overwrite = true;
    tool.dependencyServices = {ascii::ToLower(service)};
    Meta.Modules = {tool, svc};
    os_.OnLaunch([&](const std::string& file, const std::string&, std::string&) {
      if (file.ends_with(svcFile)) os_.AddService(service);
      return 0;
    });

    Run({0, 1});

    EXPECT_TRUE(errors_.empty()) << errors_.front();
    EXPECT_TRUE(os_.IsRunning(service));
  }
}

}  // namespace
}  // namespace orva::test
