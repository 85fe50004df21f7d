// Run control under load: completion exactly once, unchanged cells never
// handed over, services installed one after another.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <latch>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "catalogue/meta_global.h"
#include "installer/transfer_slots.h"
#include "tests/installer/engine/engine_fixture.h"

namespace orva::test {
namespace {

namespace fs = std::filesystem;

TEST_F(EngineTest, CompletionHappensExactlyOnceWhenThreadsEndTogether) {
  constexpr int kThreads = 40;
  std::vector<TModuleInfo> modules;
  for (int i = 0; i < kThreads; ++i) {
    TModuleInfo m = Served("t" + std::to_string(i), "exe", "t" + std::to_string(i) + ".exe",
                           std::string(1000 + i, 'x'));
    m.autorun = m.overwrite = true;
    modules.push_back(m);
  }
  Meta.Modules = modules;
  std::vector<int32_t> items;
  for (int i = 0; i < kThreads; ++i) items.push_back(i);

  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // The last rows wait in their setup launch until all of them have
    // arrived, then they all finish at once. (As many as the run has
    // transfer slots: so many always have a worker at the same time.)
    constexpr int kTogether = kDefaultParallelDownloads;
    auto together = std::make_shared<std::latch>(kTogether);
    os_.OnLaunch([together](const std::string& file, const std::string&, std::string&) {
      const int index = std::stoi(file.substr(file.rfind('t') + 1));
      if (index >= kThreads - kTogether) together->arrive_and_wait();
      return 0;
    });
    callbacks_ = 0;
    Run(items);
    EXPECT_EQ(callbacks_, 1);
    EXPECT_EQ(partCount_, kThreads);
    EXPECT_TRUE(errors_.empty());
    EXPECT_EQ(TInstallManager::PartCount(), 0) << "cleared after the callback";
    for (int32_t row = 0; row < kThreads; ++row) EXPECT_EQ(Cell(row, ColumnMap.Status), "200");
  }

  // No hand-off repeated the value its cell already held.
  std::map<std::pair<int32_t, int32_t>, TCellValue> last;
  for (const auto& w : view_.Writes()) {
    const auto key = std::make_pair(w.Row, w.Column);
    const auto found = last.find(key);
    if (w.Column == ColumnMap.Status && found != last.end()) {
      EXPECT_NE(found->second, w.Value) << "row " << w.Row;
    }
    last[key] = w.Value;
  }
}

// The main thread serves nothing until a worker waits for it: the rows run
// to their ends meanwhile, posting their changes, and the one wait is the
// run's before its completion, which hands the posted changes over. The
// completion reads the view right there, on the thread that ended last: every
// row's last status is in it, and nothing is written after it.
TEST_F(EngineTest, RowsRunWhileTheMainThreadIsHeldAndTheCompletionFindsTheirLastStatus) {
  session_.SetParallelDownloads(2);
  constexpr int32_t kRows = 6;
  std::vector<TModuleInfo> modules;
  for (int i = 0; i < kRows; ++i)
    modules.push_back(Served("r" + std::to_string(i), "dll", "r" + std::to_string(i) + ".dll",
                             std::string(3000, 'r')));
  // Not served: its row fails and the run cancels the rows not yet done.
  modules[1].url = server_.Url("/files/gone.dll");
  Meta.Modules = modules;
  std::vector<std::string> atCompletion;
  size_t writesAtCompletion = 0;
  int waitsAtCompletion = 0;
  TInstallManager::Clear();
  for (int32_t i = 0; i < kRows; ++i) TInstallManager::AddDownloadItem(i);
  TInstallManager::Prepare(view_, false);
  TInstallManager::Start([&] {
    waitsAtCompletion = loop_.WorkerWaits();
    for (int32_t row = 0; row < kRows; ++row) atCompletion.push_back(Cell(row, ColumnMap.Status));
    writesAtCompletion = view_.Writes().size();
    loop_.RunAndWait([&] { ++callbacks_; });
  });
  loop_.HoldUntilAWorkerWaits();
  WaitForEnd();
  TInstallManager::WaitUntilIdle([this] { loop_.Serve(); });

  EXPECT_EQ(waitsAtCompletion, 1);
  ASSERT_EQ(atCompletion.size(), static_cast<size_t>(kRows));
  EXPECT_EQ(atCompletion[1], "501");
  for (int32_t row = 0; row < kRows; ++row) {
    EXPECT_TRUE(atCompletion[row] == "200" || atCompletion[row] == "404" ||
                atCompletion[row] == "501")
        << "row " << row << " at the completion: " << atCompletion[row];
    EXPECT_EQ(atCompletion[row], Cell(row, ColumnMap.Status)) << "row " << row;
  }
  EXPECT_EQ(writesAtCompletion, view_.Writes().size()) << "cells written after the completion";
}

// A view that shows no percent (the command line's quiet and line modes)
// hears that the transfer began, and nothing per tick after that.
TEST_F(EngineTest, AViewWithoutPercentsGetsOnlyATransfersFirst) {
  view_.Percent = false;
  ServeSlowly("big.dll", std::string(20000, 'b'), 10);
  TModuleInfo big = Served("big", "module", "unused", "");
  big.url = server_.Url("/files/big.dll");
  Meta.Modules = {big};

  Run({0});

  const std::vector<int32_t> statuses = view_.Statuses(0, ColumnMap.Status);
  EXPECT_EQ(std::count_if(statuses.begin(), statuses.end(),
                          [](int32_t code) { return code >= 0 && code <= 100; }),
            1);
  EXPECT_EQ(RowCourse(0), (std::vector<int32_t>{202, PROGRESS, 202, 200}));
  EXPECT_EQ(ReadFile(Root() / "big.dll"), std::string(20000, 'b'));
}

// A front end whose completion handler fails cannot hear of it: the failure
// goes to standard error and the run still completes and lets go.
TEST_F(EngineTest, AFailingCompletionHandlerIsToldOnStandardErrorAndTheRunEnds) {
  Meta.Modules = {Served("m", "module", "m.dll", "contents")};
  TInstallManager::Clear();
  TInstallManager::AddDownloadItem(0);
  TInstallManager::Prepare(view_);
  std::atomic<int> called{0};
  ::testing::internal::CaptureStderr();
  TInstallManager::Start([&called] {
    ++called;
    throw std::runtime_error("the window is gone");
  });
  loop_.RunUntil([&called] { return called > 0 && !TInstallManager::Running(); });
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(called, 1);
  EXPECT_NE(err.find("The end of the installation could not be reported: the window is gone"),
            std::string::npos)
      << err;
  EXPECT_EQ(TInstallManager::PartCount(), 0) << "the run was let go";
}

TEST_F(EngineTest, ServicesInstallOneAfterAnotherInRowOrder) {
  std::vector<TModuleInfo> modules;
  for (int i = 0; i < 3; ++i) {
    const std::string name = "Svc" + std::to_string(i);
    // The earlier the row, the slower the download.
    ServeSlowly(name + ".exe", std::string(3000, 's'), static_cast<size_t>(3 * (3 - i)));
    TModuleInfo svc = Served(name, "service", "unused" + std::to_string(i), "");
    svc.url = server_.Url("/files/" + name + ".exe");
    svc.winservicename = name;
    modules.push_back(svc);
  }
  Meta.Modules = modules;
  std::mutex mutex;
  int inside = 0;
  bool overlapped = false;
  os_.OnLaunch([&](const std::string&, const std::string&, std::string&) {
    {
      std::lock_guard lock(mutex);
      overlapped = overlapped || inside > 0;
      ++inside;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::lock_guard lock(mutex);
    --inside;
    return 0;
  });

  Run({0, 1, 2});

  const auto launches = os_.CallsStartingWith("Launch");
  ASSERT_EQ(launches.size(), 3u);
  for (int i = 0; i < 3; ++i)
    EXPECT_NE(launches[static_cast<size_t>(i)].find("Svc" + std::to_string(i) + ".exe"),
              std::string::npos)
        << launches[static_cast<size_t>(i)];
  EXPECT_FALSE(overlapped);
}

TEST_F(EngineTest, OnlyTheDownloadLimitTransfersAtOnceTheOthersStayQueued) {
  constexpr int kModules = 6;
  constexpr int kLimit = 2;
  session_.SetParallelDownloads(kLimit);

  std::mutex mutex;
  std::condition_variable changed;
  // Main thread: rows whose status is "queued" in the view right now.
  int queued = 0;
  view_.OnWrite = [&](const CellWrite& w) {
    if (w.Column != ColumnMap.Status) return;
    const int32_t before = view_.Statuses(w.Row, ColumnMap.Status).size() > 1
                               ? view_.Statuses(w.Row, ColumnMap.Status).rbegin()[1]
                               : -1;
    std::lock_guard lock(mutex);
    if (std::get<int32_t>(w.Value) == STATUS_QUEUED) ++queued;
    if (before == STATUS_QUEUED) --queued;
    changed.notify_all();
  };
  // The first requests wait for each other, so the limit is reached; what
  // matters is that it is never passed.
  int inside = 0, most = 0, queuedWhileFull = -1;
  std::vector<TModuleInfo> modules;
  for (int i = 0; i < kModules; ++i) {
    const std::string file = "p" + std::to_string(i) + ".dll";
    modules.push_back(Served("p" + std::to_string(i), "dll", file, ""));
    server_.Route("/files/" + file, [&](const HttpRequest&) {
      std::unique_lock lock(mutex);
      most = std::max(most, ++inside);
      if (inside == kLimit && queuedWhileFull < 0) {
        // The rows post their changes: the view has both transferring rows
        // out of "queued" once the main thread has taken them.
        changed.wait_for(lock, std::chrono::seconds(10),
                         [&] { return queued <= kModules - kLimit; });
        queuedWhileFull = queued;
      }
      changed.notify_all();
      changed.wait_for(lock, std::chrono::seconds(10), [&] { return queuedWhileFull >= 0; });
      --inside;
      return HttpResponse::Text(std::string(4000, 'p'), "application/octet-stream");
    });
  }
  Meta.Modules = modules;

  Run({0, 1, 2, 3, 4, 5});

  EXPECT_EQ(most, kLimit);
  EXPECT_EQ(queuedWhileFull, kModules - kLimit);
  EXPECT_TRUE(errors_.empty());
  for (int32_t row = 0; row < kModules; ++row) EXPECT_EQ(Cell(row, ColumnMap.Status), "200");
  EXPECT_EQ(server_.RequestCount(), static_cast<size_t>(kModules));
}

// Threads in this process right now.
int ProcessThreads() {
  return static_cast<int>(
      std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator()));
}

// Rows cost a thread only while they work: two thousand rows run on the
// run's few workers.
TEST_F(EngineTest, ThousandsOfRowsRunOnABoundedNumberOfThreads) {
  constexpr int kRows = 2000;
  // Each address names no file: every row fails at once without a transfer,
  // so the run is quick and all its rows are runnable together.
  std::vector<TModuleInfo> modules(kRows);
  for (int i = 0; i < kRows; ++i) {
    modules[i].name = "m" + std::to_string(i);
    modules[i].moduleType = "dll";
    modules[i].description = "m" + std::to_string(i);
    modules[i].url = server_.Url("/files/m" + std::to_string(i) + "/");
  }
  Meta.Modules = modules;
  std::vector<int32_t> items(kRows);
  for (int i = 0; i < kRows; ++i) items[i] = i;
  const int before = ProcessThreads();
  int most = before;
  view_.OnWrite = [&](const CellWrite&) { most = std::max(most, ProcessThreads()); };

  Run(items);

  // The workers (the transfer limit plus the cores), and a thread or two the
  // transfer library may keep.
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  EXPECT_LE(most - before, session_.ParallelDownloads() + cores + 2);
  EXPECT_EQ(errors_.size(), static_cast<size_t>(kRows));
  for (int32_t row : {0, kRows / 2, kRows - 1}) EXPECT_EQ(Cell(row, ColumnMap.Status), "501");
}

// A cancel releases at once the rows that wait for others (a service for
// every other module, a set-up for its service) and the rows still queued
// for a transfer slot: the run ends while a transfer receives nothing.
TEST_F(EngineTest, ACancelReleasesEveryWaitingRow) {
  session_.SetParallelDownloads(1);
  HttpResponse silent = HttpResponse::Text(std::string(20000, 's'), "application/octet-stream");
  silent.StallAfter = 0;
  server_.Route("/files/silent.dll", silent);
  TModuleInfo stalled = Served("silent", "module", "unused", "");
  stalled.url = server_.Url("/files/silent.dll");
  TModuleInfo svc = Served("Db", "service", "Db.exe", "binary");
  svc.winservicename = svc.checkWinService = "OrvaDb";
  svc.serviceinstallcmd = "--install";
  TModuleInfo tool = Served("tool", "exe", "tool.exe", "binary");
  tool.autorun = tool.overwrite = true;
  tool.dependencyServices = {"OrvaDb"};
  Meta.Modules = {svc, tool, stalled, Served("late", "module", "late.dll", "L")};

  PrepareAndStart({0, 1, 2, 3});
  loop_.RunUntil([&] { return server_.RequestCount("/files/silent.dll") > 0; });
  TInstallManager::CancelInstallation();
  WaitForEnd();

  EXPECT_TRUE(os_.CallsStartingWith("Launch").empty());
  EXPECT_EQ(server_.RequestCount("/files/late.dll"), 0u);
  EXPECT_EQ(callbacks_, 1);
  for (int32_t row = 0; row < 4; ++row) {
    const std::string status = Cell(row, ColumnMap.Status);
    EXPECT_TRUE(status == "404" || status == "501") << row << " ended " << status;
  }
}

}  // namespace
}  // namespace orva::test
