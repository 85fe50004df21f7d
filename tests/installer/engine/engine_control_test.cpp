// Run control under load: completion exactly once, unchanged cells never
// handed over, services installed one after another.
#include <gtest/gtest.h>

#include <filesystem>
#include <latch>
#include <map>
#include <mutex>
#include <thread>

#include "catalogue/meta_global.h"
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
    // Every thread waits in its setup launch until all have arrived, then they
    // all finish at once.
    auto together = std::make_shared<std::latch>(kThreads);
    os_.OnLaunch([together](const std::string&, const std::string&, std::string&) {
      together->arrive_and_wait();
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

}  // namespace
}  // namespace orva::test
