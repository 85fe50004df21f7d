// A staged run in the engine: nothing under the root and no service changes
// until every row is staged; then the services are stopped only for the
// commit, and a row reports done only once its files are in place. A failing
// row, or a commit that cannot put a file in place, leaves the root, the
// services and the record as they were, and so does a run whose staged files
// would not fit the free space.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "catalogue/meta_global.h"
#include "installer/record/install_record.h"
#include "tests/installer/engine/engine_fixture.h"
#include "tests/installer/zip_builder.h"

namespace orva::test {
namespace {

namespace fs = std::filesystem;
using V = std::vector<int32_t>;
constexpr int32_t P = PROGRESS;

class StagedEngineTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    staged_ = true;
    WriteFile("root/lib.dll", "OLD lib");
    WriteFile("root/Svc.exe", "OLD svc");
  }

  // A plain module replacing lib.dll, served slowly, and a service module
  // whose service is present and running.
  void ServeUpdate() {
    ServeSlowly("lib.dll", std::string(4000, 'n'));
    TModuleInfo lib = Served("lib", "module", "unused", "");
    lib.url = server_.Url("/files/lib.dll");
    lib.overwrite = true;
    TModuleInfo svc = Served("Svc", "service", "Svc.exe", "NEW svc");
    svc.winservicename = "OrvaSvc";
    svc.overwrite = true;
    Meta.Modules = {lib, svc};
    os_.AddService("OrvaSvc", true);
  }

  fs::path Staged(const std::string& name) const {
    return Root() / ".orva-transaction" / "new" / name;
  }
};

TEST_F(StagedEngineTest, ServicesStopOnlyForTheCommitAndRowsAreDoneOnlyOnceInPlace) {
  ServeUpdate();
  bool staging = true;           // no service stopped yet
  bool stagedBeforeStop = true;  // every file staged when the first stop came
  bool liveOldAtStop = true;
  os_.OnCall([&](const std::string& call) {
    if (!call.starts_with("ServiceStop") || !staging) return;
    staging = false;
    stagedBeforeStop = fs::exists(Staged("lib.dll")) && fs::exists(Staged("Svc.exe"));
    liveOldAtStop = ReadFile(Root() / "lib.dll") == "OLD lib";
  });
  server_.Route("/files/Svc.exe", [&](const HttpRequest&) {
    EXPECT_TRUE(os_.IsRunning("OrvaSvc")) << "the service was stopped while staging";
    return HttpResponse::Text("NEW svc", "application/octet-stream");
  });
  // "done" only once the row's file is the new one under the root.
  std::vector<std::string> doneTooEarly;
  view_.OnWrite = [&](const CellWrite& write) {
    if (write.Column != ColumnMap.Status || write.Value != TCellValue(200)) return;
    const std::string file = write.Row == 0 ? "lib.dll" : "Svc.exe";
    if (ReadFile(Root() / file).starts_with("OLD")) doneTooEarly.push_back(file);
  };

  Run({0, 1});

  EXPECT_TRUE(errors_.empty()) << errors_.front();
  EXPECT_TRUE(stagedBeforeStop);
  EXPECT_TRUE(liveOldAtStop);
  EXPECT_TRUE(doneTooEarly.empty()) << doneTooEarly.front();
  // The grid's codes are a direct run's.
  EXPECT_EQ(RowCourse(0), (V{202, P, 202, 200}));
  EXPECT_EQ(ReadFile(Root() / "lib.dll"), std::string(4000, 'n'));
  EXPECT_EQ(ReadFile(Root() / "Svc.exe"), "NEW svc");
  EXPECT_TRUE(os_.IsRunning("OrvaSvc"));
  EXPECT_FALSE(fs::exists(Root() / ".orva-transaction"));
  EXPECT_FALSE(TInstallManager::NothingChanged());
  const auto record = record::TInstallRecord::ReadRoot(Root().string());
  EXPECT_FALSE(record.Open());
  ASSERT_NE(record.Find("lib"), nullptr);
  EXPECT_FALSE(record.Incomplete("lib"));
  EXPECT_FALSE(record.Incomplete("Svc"));
}

TEST_F(StagedEngineTest, AFailureBeforeTheCommitPointLeavesEverythingAsItWas) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    const char* says;
    const char* alsoSays;
    bool stopped;  // the commit began: services stopped and started again
  };
  const Case cases[] = {
      {"a row's download fails",
       [this] { server_.Route("/files/Svc.exe", HttpResponse::Failure(404, "Not Found")); }, "404",
       "404", false},
      {"a staged file cannot take its place (a folder is there)",
       [this] {
         fs::remove(Root() / "Svc.exe");
         WriteFile("root/Svc.exe/inside", "a folder's file");
       },
       "It was rolled back", "services started again: OrvaSvc", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ServeUpdate();
    c.arrange();
    const auto before = Files();
    const auto recordBefore = record::TInstallRecord::ReadRoot(Root().string()).Modules();
    const size_t callsBefore = os_.Calls().size();
    callbacks_ = 0;

    Run({0, 1});

    ASSERT_FALSE(errors_.empty());
    std::string all;
    for (const std::string& e : errors_) all += e + "\n";
    EXPECT_NE(all.find(c.says), std::string::npos) << all;
    EXPECT_NE(all.find(c.alsoSays), std::string::npos) << all;
    EXPECT_TRUE(TInstallManager::NothingChanged());
    EXPECT_EQ(Files(), before);
    EXPECT_EQ(ReadFile(Root() / "lib.dll"), "OLD lib");
    EXPECT_FALSE(fs::exists(Root() / ".orva-transaction"));
    const auto after = record::TInstallRecord::ReadRoot(Root().string());
    EXPECT_FALSE(after.Open());
    EXPECT_EQ(after.Modules(), recordBefore);
    std::vector<std::string> stops;
    const auto calls = os_.Calls();
    for (size_t i = callsBefore; i < calls.size(); ++i)
      if (calls[i].starts_with("ServiceStop")) stops.push_back(calls[i]);
    EXPECT_EQ(stops.empty(), !c.stopped);
    EXPECT_TRUE(os_.IsRunning("OrvaSvc"));
    // Neither row is done.
    for (const int32_t row : {0, 1}) EXPECT_NE(RowCourse(row).back(), 200);
  }
}

// The free space is the recording OS layer's figure, so the table needs no
// full disk: a plain file of 4000 bytes and an archive whose entries declare
// 6000, against free space just short of what they need and just enough.
// The staged files are counted with the downloads they came from, which
// stay in the staging area until the commit.
TEST_F(StagedEngineTest, StagingThatWouldNotFitTheFreeSpaceChangesNothing) {
  const std::string zip = ZipBytes(Dir().string(), {{"pack/a.dat", std::string(3000, 'a')},
                                                    {"pack/b.dat", std::string(3000, 'b')}});
  const uint64_t both = 4000 + zip.size() + 6000;
  struct Case {
    const char* what;
    std::vector<int32_t> items;
    uint64_t free;
    bool fits;
    uint64_t needs;  // named in the message when it does not fit
  };
  const Case cases[] = {
      {"a plain file one byte too big", {0}, 3999, false, 4000},
      // The download of the archive fits; its entries do not.
      {"archive entries one byte too big", {1}, zip.size() + 5999, false, zip.size() + 6000},
      // One account for the run: rows that fit alone do not fit together.
      {"rows that fit alone, not together", {0, 1}, both - 1, false, both},
      {"exactly enough", {0, 1}, both, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TModuleInfo lib = Served("lib", "module", "lib.dll", std::string(4000, 'n'));
    lib.overwrite = true;
    TModuleInfo pack = Served("pack", "module", "pack.zip", zip);
    Meta.Modules = {lib, pack};
    os_.SetFreeBytes(c.free);
    const auto before = Files();

    Run(c.items);

    std::string all;
    for (const std::string& e : errors_) all += e + "\n";
    if (c.fits) {
      EXPECT_TRUE(errors_.empty()) << all;
      EXPECT_TRUE(ReadFile(Root() / "lib.dll") == std::string(4000, 'n'));
      EXPECT_TRUE(ReadFile(Root() / "pack" / "b.dat") == std::string(3000, 'b'));
      EXPECT_FALSE(TInstallManager::NothingChanged());
      continue;
    }
    EXPECT_NE(all.find("needs " + std::to_string(c.needs) + " bytes"), std::string::npos) << all;
    EXPECT_NE(all.find("has " + std::to_string(c.free) + " bytes free"), std::string::npos) << all;
    EXPECT_TRUE(TInstallManager::NothingChanged());
    EXPECT_EQ(Files(), before);
    EXPECT_FALSE(fs::exists(Root() / ".orva-transaction"));
  }
}

}  // namespace
}  // namespace orva::test
