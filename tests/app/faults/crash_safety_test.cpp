// A run of `orva-install` killed with SIGKILL at seeded random moments (while
// downloading, placing files and unpacking an archive) must leave every file
// under the install root whole: absent, the old version or the new one, never
// a truncated file under its final name. A run that is left alone afterwards
// repairs the installation.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <thread>

#include "os/files.h"
#include "tests/app/faults/install_scene.h"
#include "tests/catalogue/expected_json.h"
#include "tests/installer/zip_builder.h"
#include "tests/support/http/http_fixture.h"
#include "tests/support/sandbox.h"

namespace orva::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kIterations = 32;
constexpr int kPackFiles = 160;
// Iterations stop early once this much time has gone, whatever the machine.
constexpr auto kTimeBudget = std::chrono::seconds(120);

// orva-install as a child process that can be killed at any moment.
struct Scene {
  std::map<std::string, std::string> Old;  // relative path -> old content
  std::map<std::string, std::string> New;  // relative path -> new content
};

std::string PackName(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "pack/f%03d.txt", i);
  return name;
}

// The last status word the run log shows for the row of `description`.
std::string LastWord(const std::string& log, const std::string& description) {
  const std::string key = " " + description + ": ";
  const size_t at = log.rfind(key);
  if (at == std::string::npos) return "";
  const size_t end = log.find('\n', at);
  return log.substr(at + key.size(), end - at - key.size());
}

// Where in the run the kill landed, judged from the run log (for the record).
std::string Phase(const std::string& log, bool exitedByItself) {
  if (exitedByItself) return "after the run ended";
  if (log.find(": downloading") == std::string::npos) return "before any download";
  const std::string pack = LastWord(log, "Pack archive");
  const std::string app = LastWord(log, "App module");
  if (pack == "working" && log.find("Pack archive: downloading") != std::string::npos)
    return "while unpacking the archive";
  if (app == "working" && log.find("App module: downloading") != std::string::npos)
    return "while placing a file";
  if (pack == "downloading" || app == "downloading") return "while downloading";
  return "while finishing";
}

class CrashSafetyTest : public Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    mirror_.Start();
    const std::string appNew = PatternBytes(1024 * 1024, "App.dll, new");
    const std::string dataNew = PatternBytes(300 * 1024, "Data.dll, new");
    scene_.Old["App.dll"] = "App.dll, old";
    scene_.New["App.dll"] = appNew;
    scene_.Old["Data.dll"] = PatternBytes(200 * 1024, "Data.dll, old");
    scene_.New["Data.dll"] = dataNew;
    std::vector<ZipEntry> entries;
    for (int i = 0; i < kPackFiles; ++i) {
      const std::string name = PackName(i);
      const std::string content = PatternBytes(4096 + 97 * static_cast<size_t>(i), name + " new");
      entries.push_back({name, content});
      scene_.New[name] = content;
      // The first half exists in the old version; the rest is new.
      if (i < kPackFiles / 2) scene_.Old[name] = name + " old";
    }
    const std::string pack = ZipBytes(Dir().string(), entries);

    // Served in pieces, 50 ms apart, so that a run lasts long enough to be
    // interrupted in each of its phases.
    auto slow = [](const std::string& body, size_t pieces) {
      HttpResponse r = HttpResponse::Text(body, "application/octet-stream");
      r.Pieces.assign(pieces, body.size() / (pieces + 1));
      return r;
    };
    mirror_.Route("/files/App.dll", slow(appNew, 16));
    mirror_.Route("/files/Data.dll", slow(dataNew, 4));
    mirror_.Route("/files/Pack.zip", slow(pack, 8));
    auto module = [this](const std::string& name, const std::string& description,
                         const std::string& file, Overrides more) {
      Overrides fields = {{"name", "\"" + name + "\""},
                          {"description", "\"" + description + "\""},
                          {"url", "\"" + mirror_.Url("/files/" + file) + "\""},
                          {"version", "\"2.0.0.0\""},
                          {"moduleType", "\"dll\""}};
      fields.insert(fields.end(), more.begin(), more.end());
      return ModuleJson(fields);
    };
    const std::string modules =
        "[" + module("App", "App module", "App.dll", {{"isMain", "true"}, {"overwrite", "true"}}) +
        "," +
        module("Data", "Data module", "Data.dll", {{"required", "true"}, {"overwrite", "true"}}) +
        // For an archive, overwrite false is what replaces existing files.
        "," + module("Pack", "Pack archive", "Pack.zip", {{"required", "true"}}) + "]";
    mirror_.Route("/download/orvadll/meta.json",
                  HttpResponse::Text(DocJson(ModuleJson(), "[]", "[]", "[]", modules)));
    WriteDeploymentFile(Dir() / "deployment.ini", Root(), 60, "");
  }

  void InstallOldVersion() const {
    fs::remove_all(Root());
    fs::create_directories(Root());
    WriteFile("root/Log.fdb", "");
    for (const auto& [name, content] : scene_.Old) WriteFile("root/" + name, content);
  }

  RootExpectation AnyVersion() const {
    RootExpectation expected{{"Log.fdb", {""}}};
    for (const auto& [name, content] : scene_.New) {
      const auto old = scene_.Old.find(name);
      expected[name] = {old == scene_.Old.end() ? std::nullopt : std::optional(old->second),
                        content};
    }
    return expected;
  }

  RootExpectation NewVersion() const {
    RootExpectation expected{{"Log.fdb", {""}}};
    for (const auto& [name, content] : scene_.New) expected[name] = {content};
    return expected;
  }

  // Files under the root that the expectation does not name and that are not
  // a hidden temporary file (a download or an unpacked entry not yet in
  // place), which a kill may leave behind. Those are counted in `leftovers`.
  std::vector<std::string> Problems(const RootExpectation& expected, size_t& leftovers) const {
    std::vector<std::string> problems;
    for (const std::string& problem : RootProblems(Root(), expected)) {
      const std::string name = problem.substr(0, problem.find(": "));
      if (!expected.contains(name) && os::IsHiddenTempName(fs::path(name).filename())) {
        ++leftovers;
        continue;
      }
      problems.push_back(problem);
    }
    return problems;
  }

  std::vector<std::string> Args() const {
    return {"run",
            "--deployment",
            (Dir() / "deployment.ini").string(),
            "--mirror",
            mirror_.BaseUrl(),
            "--main",
            "App",
            "--no-db-check",
            "--log",
            (Dir() / "run.log").string(),
            "--report",
            (Dir() / "report.json").string()};
  }

  Scene scene_;
  HttpFixture mirror_;
};

TEST_F(CrashSafetyTest, KilledRunsLeaveWholeFilesAndALaterRunRepairs) {
  const std::vector<std::string> args = Args();
  const fs::path childTmp = Dir() / "child-tmp";
  fs::create_directories(childTmp);

  // Undisturbed runs give the span the kills are spread over (the median of
  // three, so that one slow moment of the machine does not stretch it).
  std::vector<std::chrono::milliseconds> spans;
  for (int i = 0; i < 3; ++i) {
    InstallOldVersion();
    const auto begun = Clock::now();
    InstallChild child(args, childTmp, Dir() / "child.out");
    const int status = child.Wait();
    spans.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begun));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << ReadWholeFile(Dir() / "child.out");
  }
  std::sort(spans.begin(), spans.end());
  const std::chrono::milliseconds span = spans[1];
  size_t leftovers = 0;
  for (const std::string& p : Problems(NewVersion(), leftovers)) ADD_FAILURE() << p;
  EXPECT_EQ(leftovers, 0u) << "a completed run left temporary files under the root";
  EXPECT_TRUE(fs::is_empty(childTmp)) << "a completed run left temporary files";

  unsigned seed = 20261215;
  if (const char* s = std::getenv("ORVA_CRASH_SEED")) seed = static_cast<unsigned>(std::stoul(s));
  std::mt19937 random(seed);
  std::uniform_int_distribution<long> delay(0, span.count() * 11 / 10);
  std::cout << "seed " << seed << ", undisturbed run " << span.count() << " ms" << std::endl;

  std::map<std::string, int> phases;
  size_t tempFiles = 0;
  const auto started = Clock::now();
  for (int i = 0; i < kIterations && Clock::now() - started < kTimeBudget; ++i) {
    SCOPED_TRACE("iteration " + std::to_string(i) + ", seed " + std::to_string(seed));
    InstallOldVersion();
    fs::remove(Dir() / "run.log");  // the log is appended to; keep only this run's
    const long wait = delay(random);
    int status = 0;
    {
      InstallChild child(args, childTmp, Dir() / "child.out");
      std::this_thread::sleep_for(std::chrono::milliseconds(wait));
      child.Signal(SIGKILL);
      status = child.Wait();
    }
    const bool exited = WIFEXITED(status);
    if (exited) {
      EXPECT_EQ(WEXITSTATUS(status), 0) << ReadWholeFile(Dir() / "child.out");
    }
    ++phases[Phase(ReadWholeFile(Dir() / "run.log"), exited)];
    for (const std::string& p : Problems(AnyVersion(), leftovers)) ADD_FAILURE() << p;
    for (const auto& entry : fs::directory_iterator(childTmp)) {
      ++tempFiles;
      fs::remove(entry.path());
    }
  }
  for (const auto& [phase, count] : phases)
    std::cout << "killed " << phase << ": " << count << std::endl;
  std::cout << "left behind by kills: " << leftovers << " temporary files under the root, "
            << tempFiles << " in the temporary folder" << std::endl;

  // Left alone, the next run completes the installation.
  {
    InstallChild child(args, childTmp, Dir() / "child.out");
    const int status = child.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << ReadWholeFile(Dir() / "child.out");
  }
  EXPECT_EQ(ReadRunReport(Dir() / "report.json").Outcome, "success");
  size_t remaining = 0;
  for (const std::string& p : Problems(NewVersion(), remaining)) ADD_FAILURE() << p;
  EXPECT_TRUE(fs::is_empty(childTmp)) << "the repairing run left temporary files";
  // The repairing run removes what the killed ones left under the root, and
  // downloads never went through the temporary folder.
  EXPECT_EQ(remaining, 0u) << "temporary files of killed runs still under the root";
  EXPECT_EQ(tempFiles, 0u) << "killed runs left files in the temporary folder";
}

}  // namespace
}  // namespace orva::test
