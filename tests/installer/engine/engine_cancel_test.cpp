// Cancelling a run at each checkpoint, and a front end ending a run early.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <stop_token>
#include <thread>

#include "api/rest_request.h"
#include "catalogue/meta_global.h"
#include "installer/description.h"
#include "installer/download_source.h"
#include "tests/installer/engine/engine_fixture.h"
#include "tests/installer/zip_builder.h"

namespace orva::test {
namespace {

namespace fs = std::filesystem;
using V = std::vector<int32_t>;
constexpr int32_t P = PROGRESS;

TEST_F(EngineTest, CancelledBeforeTheDownloadBegan) {
  // The thread stops its present service first; the cancel arrives right then.
  TModuleInfo svc = Served("Svc", "service", "Svc.exe", "binary");
  svc.winservicename = "OrvaSvc";
  Meta.Modules = {svc};
  os_.AddService("OrvaSvc", true);
  os_.OnCall([](const std::string& call) {
    if (call == "ServiceStop OrvaSvc") TInstallManager::CancelInstallation();
  });

  Run({0});

  EXPECT_EQ(RowCourse(0), (V{202, 404}));
  EXPECT_EQ(server_.RequestCount("/files/Svc.exe"), 0u);
  EXPECT_TRUE(errors_.empty());
  // Not among the catalogue's services: the thread that stopped it starts it
  // again, so a cancelled run does not leave the product's service down.
  EXPECT_TRUE(os_.IsRunning("OrvaSvc"));
}

TEST_F(EngineTest, CancelledWhileDownloading) {
  ServeSlowly("big.dll", std::string(20000, 'b'), 20);
  TModuleInfo big = Served("big", "module", "unused", "");
  big.url = server_.Url("/files/big.dll");
  Meta.Modules = {big};
  view_.OnWrite = [](const CellWrite& w) {
    if (w.Column == ColumnMap.Status && std::get<int32_t>(w.Value) > 0 &&
        std::get<int32_t>(w.Value) < 100)
      TInstallManager::CancelInstallation();
  };

  Run({0});

  EXPECT_EQ(RowCourse(0), (V{202, P, 501, 404}));
  EXPECT_EQ(errors_,
            std::vector<std::string>{FormatDescription("Operation aborted", "( big module )")});
  EXPECT_TRUE(Files().empty());
  EXPECT_TRUE(fs::is_empty(Temp()));
}

TEST_F(EngineTest, CancelEndsADownloadThatReceivesNothing) {
  // Headers, then silence. Only a cancel that reaches the transfer itself ends
  // this run within the wait below; the low-speed limit is far beyond it.
  api::TClientSettings patient;
  patient.LowSpeedTimeSeconds = 600;
  session_.SetHttpClient(std::make_shared<api::THttpClient>(patient));
  HttpResponse silent = HttpResponse::Text(std::string(20000, 's'), "application/octet-stream");
  silent.StallAfter = 0;
  server_.Route("/files/silent.dll", silent);
  TModuleInfo m = Served("silent", "module", "unused", "");
  m.url = server_.Url("/files/silent.dll");
  Meta.Modules = {m};

  PrepareAndStart({0});
  loop_.RunUntil([&] { return server_.RequestCount("/files/silent.dll") > 0; });
  TInstallManager::CancelInstallation();
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  loop_.RunUntil([&] {
    return (callbacks_ > 0 && !TInstallManager::Running()) ||
           std::chrono::steady_clock::now() > giveUp;
  });
  ASSERT_FALSE(TInstallManager::Running()) << "the cancel did not reach the stalled download";

  EXPECT_EQ(RowCourse(0), (V{202, 501, 404}));
  EXPECT_EQ(errors_,
            std::vector<std::string>{FormatDescription("Operation aborted", "( silent module )")});
  EXPECT_TRUE(Files().empty());
  EXPECT_TRUE(fs::is_empty(Temp()));
}

// The mirror's answer asks the row to come back in half a minute; the row's
// retry notice hands a cancel to the main thread, which runs it while the
// row waits out the back-off.
class CancelDuringTheBackOff : public IDownloadSource {
 public:
  CancelDuringTheBackOff(TestMainLoop& loop, std::shared_ptr<api::THttpClient> client)
      : loop_(loop), http_(std::move(client)) {}
  bool Download(const std::string& Url, api::TFileTarget& Target, std::string& ErrorStr,
                const api::TProgressEvent& Progress, const api::TLengthEvent& Length,
                std::stop_token Stop, const api::TRetryEvent& Retry) override {
    return http_.Download(Url, Target, ErrorStr, Progress, Length, Stop,
                          [&](const api::TRetryNotice& notice) {
                            if (Retry) Retry(notice);
                            delays_.push_back(notice.Delay);
                            loop_.Post([] { TInstallManager::CancelInstallation(); });
                          });
  }
  // Read once the run has ended.
  const std::vector<std::chrono::milliseconds>& Delays() const { return delays_; }

 private:
  TestMainLoop& loop_;
  THttpDownloadSource http_;
  std::vector<std::chrono::milliseconds> delays_;
};

TEST_F(EngineTest, CancelDuringARetryBackOffEndsTheRowAtOnce) {
  HttpResponse busy = HttpResponse::Failure(503, "Service Unavailable");
  busy.Headers.emplace_back("Retry-After", "30");
  server_.Route("/files/busy.dll", busy);
  TModuleInfo m = Served("busy", "module", "unused", "");
  m.url = server_.Url("/files/busy.dll");
  Meta.Modules = {m};
  const auto source = std::make_shared<CancelDuringTheBackOff>(loop_, session_.HttpClient());
  session_.SetDownloadSource(source);

  // Waits for the completion: a back-off that did not wake on the run's stop
  // would hold the run for every retry's half minute.
  Run({0});

  ASSERT_EQ(source->Delays().size(), 1u);
  EXPECT_EQ(source->Delays()[0], std::chrono::seconds(30)) << "the wait the mirror asked for";
  EXPECT_EQ(server_.RequestCount("/files/busy.dll"), 1u) << "no attempt after the cancel";
  EXPECT_EQ(RowCourse(0), (V{202, 501, 404}));
  EXPECT_EQ(errors_,
            std::vector<std::string>{FormatDescription("Operation aborted", "( busy module )")});
  EXPECT_TRUE(Files().empty());
  EXPECT_TRUE(fs::is_empty(Temp()));
}

// The transfer returns whole, and the run is cancelled right then.
class CancelAfterTransfer : public IDownloadSource {
 public:
  explicit CancelAfterTransfer(std::shared_ptr<api::THttpClient> client)
      : http_(std::move(client)) {}
  bool Download(const std::string& Url, api::TFileTarget& Target, std::string& ErrorStr,
                const api::TProgressEvent& Progress, const api::TLengthEvent& Length,
                std::stop_token Stop, const api::TRetryEvent& Retry) override {
    const bool ok = http_.Download(Url, Target, ErrorStr, Progress, Length, Stop, Retry);
    TInstallManager::CancelInstallation();
    return ok;
  }

 private:
  THttpDownloadSource http_;
};

TEST_F(EngineTest, CancelledAfterTheDownloadEnded) {
  TModuleInfo exe = Served("tool", "exe", "tool.exe", "binary");
  exe.overwrite = true;
  exe.autorun = true;
  Meta.Modules = {exe};
  session_.SetDownloadSource(std::make_shared<CancelAfterTransfer>(session_.HttpClient()));

  Run({0});

  EXPECT_EQ(RowCourse(0), (V{202, P, 202, 404}));
  EXPECT_TRUE(os_.CallsStartingWith("Launch").empty()) << "Setup is skipped";
  EXPECT_TRUE(Files().empty()) << "nothing is placed after the cancel";
  EXPECT_TRUE(errors_.empty());
}

// A row that has ended well stays done when the run is cancelled after it,
// as when another row's download fails later.
TEST_F(EngineTest, ARowThatFinishedIsNeverReportedCancelled) {
  TModuleInfo exe = Served("tool", "exe", "tool.exe", "binary");
  exe.overwrite = exe.autorun = true;
  Meta.Modules = {exe, Served("lib", "module", "lib.dll", "L")};
  view_.OnWrite = [](const CellWrite& w) {
    if (w.Row == 0 && w.Column == ColumnMap.Status && std::get<int32_t>(w.Value) == STATUS_DONE)
      TInstallManager::CancelInstallation();
  };

  Run({0, 1});

  EXPECT_EQ(RowCourse(0), (V{202, P, 202, 200}));
  EXPECT_EQ(Cell(0, ColumnMap.Status), "200");
  EXPECT_EQ(os_.CallsStartingWith("Launch").size(), 1u);
  EXPECT_EQ(ReadFile(Root() / "tool.exe"), "binary");
}

// A set-up program outlives a cancel: the wait for it ends at once, the
// program is not killed, and the run says that it was left running.
TEST_F(EngineTest, CancelDuringASetupProgramLeavesItRunningAndSaysSo) {
  TModuleInfo exe = Served("tool", "exe", "tool.exe", "binary", "Tool");
  exe.overwrite = exe.autorun = true;
  Meta.Modules = {exe};
  os_.OnLaunch([](const std::string&, const std::string&, std::string&) {
    TInstallManager::CancelInstallation();
    // As the OS layer does: the wait ends on the run's stop, the program runs on.
    const std::stop_token stop = RecordingOs::LaunchStop();
    for (int i = 0; i < 3000 && !stop.stop_requested(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return stop.stop_requested() ? os::STILL_ACTIVE : 0;
  });

  Run({0});

  EXPECT_EQ(RowCourse(0), (V{202, P, 202, 501, 404}));
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_NE(errors_[0].find("was still running when the installation was cancelled; it was left "
                            "running."),
            std::string::npos)
      << errors_[0];
}

TEST_F(EngineTest, CancelAndWaitEndsEveryThreadAndRestartsTheServices) {
  TModuleInfo core;
  core.name = "core";
  core.moduleType = "service";
  core.winservicename = "OrvaCore";
  core.checkWinService = "OrvaCore";
  Meta.Services = {core};
  os_.AddService("OrvaCore", true);
  std::vector<TModuleInfo> modules;
  for (int i = 0; i < 6; ++i) {
    const std::string file = "m" + std::to_string(i) + ".dll";
    ServeSlowly(file, std::string(40000, 'x'), 40);
    TModuleInfo m = Served("m" + std::to_string(i), "module", "unused", "");
    m.url = server_.Url("/files/" + file);
    modules.push_back(m);
  }
  Meta.Modules = modules;

  PrepareAndStart({0, 1, 2, 3, 4, 5});
  EXPECT_FALSE(os_.IsRunning("OrvaCore")) << "stopped for the run";
  loop_.RunUntil([&] { return server_.RequestCount() >= 6; });
  TInstallManager::CancelAndWait([this] { loop_.Serve(); });

  EXPECT_FALSE(TInstallManager::Running());
  EXPECT_EQ(callbacks_, 1);
  EXPECT_TRUE(os_.IsRunning("OrvaCore"));
  EXPECT_TRUE(fs::is_empty(Temp()));
  for (int32_t row = 1; row <= 6; ++row) EXPECT_EQ(RowCourse(row).back(), 404) << row;
}

struct SetupCase {
  const char* label;
  const char* type;
  const char* file;
  bool archive;
  bool autorun, overwrite, autoremove;
  bool launched;
  bool removed;
};

class SetupTest : public EngineTest, public ::testing::WithParamInterface<SetupCase> {};

TEST_P(SetupTest, LaunchesOnlyPlacedExecutablesUnderTheRoot) {
  const auto& c = GetParam();
  TModuleInfo m = Served("tool", c.type, c.file,
                         c.archive ? ZipBytes(Dir().string(), {{"tool.exe", "b"}}) : "binary");
  const fs::path savedCwd = fs::current_path();
  if (c.archive) {
    // A file of the archive's name in the current folder must be neither run
    // nor deleted.
    WriteFile("tool.zip", "decoy");
    fs::current_path(Dir());
  }
  m.autorun = c.autorun;
  m.overwrite = c.overwrite;
  m.autoremove = c.autoremove;
  m.runparams = "/quiet";
  Meta.Modules = {m};

  Run({0});
  fs::current_path(savedCwd);

  const std::string placed = (Root() / c.file).string();
  if (c.launched) {
    EXPECT_EQ(os_.CallsStartingWith("Launch"),
              std::vector<std::string>{"Launch " + placed + "|/quiet|" + Root().string() + "/"});
  } else {
    EXPECT_TRUE(os_.CallsStartingWith("Launch").empty());
  }
  if (c.archive) {
    EXPECT_TRUE(fs::exists(Dir() / "tool.zip"));
  } else {
    EXPECT_EQ(fs::exists(placed), !c.removed);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Setup, SetupTest,
    ::testing::Values(SetupCase{"AutorunOverwriteAutoremove", "exe", "tool.exe", false, true, true,
                                true, true, true},
                      SetupCase{"AutorunWithoutOverwriteNeverRuns", "exe", "tool.exe", false, true,
                                false, true, false, false},
                      SetupCase{"SpacedTypeIsNotLaunched", " exe ", "tool.exe", false, true, true,
                                false, false, false},
                      SetupCase{"ArchiveNameIsNotLaunched", "exe", "tool.zip", true, true, true,
                                true, false, false}),
    [](const ::testing::TestParamInfo<SetupCase>& param) {
      return std::string(param.param.label);
    });

TEST_F(EngineTest, LaunchErrorIsReportedAndTheRowEndsFailed) {
  TModuleInfo m = Served("tool", "exe", "tool.exe", "binary");
  m.autorun = m.overwrite = true;
  Meta.Modules = {m};
  os_.OnLaunch([](const std::string& file, const std::string&, std::string& error) {
    error = "EXCEPTION: Problem shell executing " + file;
    return -1;
  });

  Run({0});

  EXPECT_EQ(RowCourse(0), (V{202, P, 202, 501}));
  EXPECT_EQ(errors_, std::vector<std::string>{FormatDescription(
                         "EXCEPTION: Problem shell executing " + (Root() / "tool.exe").string(),
                         "( tool module )")});
}

TEST_F(EngineTest, UrlWithoutFileNameTouchesNothing) {
  TModuleInfo m = Served("dir", "module", "dir/", "listing");
  m.overwrite = true;
  Meta.Modules = {m};

  Run({0});

  // Refused before anything is downloaded.
  EXPECT_EQ(RowCourse(0), (V{202, 501}));
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_NE(errors_[0].find("names no file"), std::string::npos) << errors_[0];
  EXPECT_TRUE(Files().empty());
  EXPECT_TRUE(fs::is_empty(Temp()));
}

TEST_F(EngineTest, DependencyServiceMustExistBeforeSetup) {
  TModuleInfo m = Served("tool", "exe", "tool.exe", "binary");
  m.autorun = m.overwrite = true;
  m.dependencyServices = {"OrvaDb"};
  Meta.Modules = {m};

  Run({0});

  EXPECT_EQ(RowCourse(0), (V{202, P, 202, 501}));
  EXPECT_EQ(errors_, std::vector<std::string>{FormatDescription(
                         "Dependency service is not found. \"OrvaDb\"", "( tool module )")});
  EXPECT_TRUE(os_.CallsStartingWith("Launch").empty());
}

TEST_F(EngineTest, DependencyInstalledInTheSameRunIsWaitedFor) {
  TModuleInfo svc = Served("Db", "service", "Db.exe", "binary");
  svc.winservicename = svc.checkWinService = "OrvaDb";
  svc.serviceinstallcmd = "--install";
  ServeSlowly("tool.exe", std::string(3000, 't'));
  TModuleInfo tool = Served("tool", "exe", "unused", "");
  tool.url = server_.Url("/files/tool.exe");
  tool.autorun = tool.overwrite = true;
  tool.dependencyServices = {"orvadb"};
  Meta.Modules = {tool, svc};
  os_.OnLaunch([&](const std::string& file, const std::string&, std::string&) {
    if (file.ends_with("Db.exe")) os_.AddService("OrvaDb");
    return 0;
  });

  Run({0, 1});

  const auto launches = os_.CallsStartingWith("Launch");
  ASSERT_EQ(launches.size(), 2u);
  EXPECT_NE(launches[0].find("Db.exe|--install"), std::string::npos) << launches[0];
  EXPECT_NE(launches[1].find("tool.exe|"), std::string::npos) << launches[1];
  EXPECT_TRUE(os_.IsRunning("OrvaDb"));
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

// After waiting for a service that the same run installs, a set-up program
// is not started when the run was cancelled during the wait.
TEST_F(EngineTest, NoSetUpProgramStartsAfterACancelDuringItsWait) {
  TModuleInfo svc = Served("Db", "service", "Db.exe", "binary");
  svc.winservicename = svc.checkWinService = "OrvaDb";
  svc.serviceinstallcmd = "--install";
  TModuleInfo tool = Served("tool", "exe", "tool.exe", "binary", "Tool");
  tool.autorun = tool.overwrite = true;
  tool.dependencyServices = {"OrvaDb"};
  Meta.Modules = {tool, svc};
  // The service installs only once the tool waits for it: the cancel lands
  // during the tool's wait.
  os_.OnLaunch([&](const std::string& file, const std::string&, std::string&) {
    if (file.ends_with("Db.exe")) {
      os_.AddService("OrvaDb");
      TInstallManager::CancelInstallation();
    }
    return 0;
  });

  Run({0, 1});

  const auto launches = os_.CallsStartingWith("Launch");
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_NE(launches[0].find("Db.exe|--install"), std::string::npos) << launches[0];
  EXPECT_EQ(RowCourse(0).back(), 404);
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

// A set-up program that needs an unrelated, existing service does not let
// the run's services install before it has ended.
TEST_F(EngineTest, ServicesWaitForASetUpThatNeedsAnUnrelatedService) {
  os_.AddService("OrvaOther", true);
  TModuleInfo svc = Served("Svc", "service", "Svc.exe", "binary");
  svc.winservicename = "OrvaSvc";
  svc.serviceinstallcmd = "--install";
  TModuleInfo tool = Served("tool", "exe", "tool.exe", "binary");
  tool.autorun = tool.overwrite = true;
  tool.dependencyServices = {"OrvaOther"};
  Meta.Modules = {svc, tool};
  os_.OnLaunch([&](const std::string& file, const std::string&, std::string&) {
    if (file.ends_with("Svc.exe")) os_.AddService("OrvaSvc");
    return 0;
  });

  Run({0, 1});

  const auto launches = os_.CallsStartingWith("Launch");
  ASSERT_EQ(launches.size(), 2u);
  EXPECT_NE(launches[0].find("tool.exe"), std::string::npos) << launches[0];
  EXPECT_NE(launches[1].find("Svc.exe|--install"), std::string::npos) << launches[1];
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

}  // namespace
}  // namespace orva::test
