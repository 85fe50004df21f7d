// An archive update of `orva-install run` killed with SIGKILL at seeded
// points (while the archive downloads, while its files are written and while
// they take their final names) is never taken for finished: the next `plan`
// says the module is up to date only when every file of the new archive is in
// place, and otherwise installs it; the next `run` completes it, and `verify`
// then finds the root as recorded. An archive with a name the filesystem
// cannot hold is refused before it writes anything.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "json/json_reader.h"
#include "os/files.h"
#include "os/posix/unique_fd.h"
#include "tests/app/faults/install_scene.h"
#include "tests/catalogue/expected_json.h"
#include "tests/installer/zip_builder.h"
#include "tests/support/http/http_fixture.h"
#include "tests/support/sandbox.h"

namespace orva::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kSeeds = 20;
constexpr int kPackFiles = 300;

std::string Fixture(const char* name) {
  std::ifstream in(fs::path(ORVA_PE_FIXTURE_DIR) / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string EntryName(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "f%04d.txt", i);
  return name;
}

// Where a kill lands: after the k-th event of one kind under the root.
enum class TPhase {
  Download,  // the archive's hidden download grew
  Write,     // an entry's hidden temporary file was made
  Rename,    // a file took its final name
};

const char* PhaseName(TPhase phase) {
  switch (phase) {
    case TPhase::Download:
      return "download";
    case TPhase::Write:
      return "write";
    case TPhase::Rename:
      return "rename";
  }
  return "";
}

// Events in the root folder (not below it), read as they come.
class RootWatch {
 public:
  explicit RootWatch(const fs::path& root) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (!fd_ || inotify_add_watch(fd_.get(), root.c_str(), IN_MODIFY | IN_CREATE | IN_MOVED_TO) < 0)
      throw std::runtime_error("inotify is not available");
  }

  // Counts events of `phase`, waiting up to `wait` for more; true once
  // `count` reaches `wanted`.
  bool Count(TPhase phase, int wanted, int& count, std::chrono::milliseconds wait) {
    pollfd p{fd_.get(), POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(wait.count())) <= 0) return count >= wanted;
    alignas(inotify_event) char buffer[64 * 1024];
    const ssize_t n = read(fd_.get(), buffer, sizeof buffer);
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      const std::string name = event->len > 0 ? event->name : "";
      const bool temp = os::IsHiddenTempName(name);
      const bool matches =
          (phase == TPhase::Download && (event->mask & IN_MODIFY) && temp &&
           name.starts_with(".Pack.zip")) ||
          (phase == TPhase::Write && (event->mask & IN_CREATE) && temp && name.starts_with(".f")) ||
          (phase == TPhase::Rename && (event->mask & IN_MOVED_TO) && !name.starts_with("."));
      if (matches && ++count >= wanted) return true;
    }
    return count >= wanted;
  }

 private:
  os::posix::UniqueFd fd_;
};

class InterruptedUpdateTest : public Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    mirror_.Start();
    oldFiles_["Pack.dll"] = Fixture("version_10_0_19041_1.exe");
    newFiles_["Pack.dll"] = Fixture("version_3_1_5_0_x86.exe");
    // As a zip usually holds it, the version-bearing file comes first.
    std::vector<ZipEntry> oldEntries{{"Pack.dll", oldFiles_["Pack.dll"]}};
    std::vector<ZipEntry> newEntries{{"Pack.dll", newFiles_["Pack.dll"]}};
    for (int i = 0; i < kPackFiles; ++i) {
      const std::string name = EntryName(i);
      newFiles_[name] = PatternBytes(1500 + 7 * static_cast<size_t>(i), name + " new");
      newEntries.push_back({name, newFiles_[name], 0, true});
      if (i % 2 == 0) {
        oldFiles_[name] = name + " old";
        oldEntries.push_back({name, oldFiles_[name]});
      }
    }
    Publish("a", "10.0.19041.1", oldEntries);
    Publish("b", "3.1.5.0", newEntries);
    WriteDeploymentFile(Dir() / "deployment.ini", Root(), 60, "");
    fs::create_directories(Dir() / "child-tmp");
  }

  // Serves release `release` of the Pack module at /<release>/: the archive
  // comes in pieces, so that a kill can land while it downloads.
  void Publish(const std::string& release, const std::string& version,
               const std::vector<ZipEntry>& entries) {
    const std::string zip = (Dir() / ("Pack-" + release + ".zip")).string();
    BuildZip(zip, entries);
    HttpResponse archive = HttpResponse::Text(ReadWholeFile(zip), "application/zip");
    archive.Pieces.assign(6, archive.Body.size() / 7);
    mirror_.Route("/" + release + "/files/Pack.zip", archive);
    const std::string modules =
        "[" +
        ModuleJson({{"name", "\"Pack\""},
                    {"description", "\"Pack archive\""},
                    {"url", "\"" + mirror_.Url("/" + release + "/files/Pack.zip") + "\""},
                    {"version", "\"" + version + "\""},
                    {"moduleType", "\"dll\""},
                    {"isMain", "true"}}) +
        "]";
    mirror_.Route("/" + release + "/download/orvadll/meta.json",
                  HttpResponse::Text(DocJson(ModuleJson(), "[]", "[]", "[]", modules)));
  }

  std::vector<std::string> Command(const std::string& command, const std::string& release) const {
    std::vector<std::string> args{command, "--deployment", (Dir() / "deployment.ini").string()};
    if (command == "verify") return args;
    args.insert(args.end(), {"--mirror", mirror_.Url("/" + release), "--main", "Pack"});
    if (command == "run") args.push_back("--no-db-check");
    return args;
  }

  // Runs orva-install to its end; its exit status and output.
  std::pair<int, std::string> Finish(const std::vector<std::string>& args) const {
    InstallChild child(args, Dir() / "child-tmp", Dir() / "child.out");
    const int status = child.Wait();
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
            ReadWholeFile(Dir() / "child.out")};
  }

  // The Pack row of `plan --json` for release b: its action and whether it
  // is marked incomplete.
  std::pair<std::string, bool> PlannedPack() const {
    std::vector<std::string> args = Command("plan", "b");
    args.push_back("--json");
    const auto [status, output] = Finish(args);
    const size_t at = output.find("{\"changes\"");
    if (at == std::string::npos) throw std::runtime_error("no plan in: " + output);
    const json::Value plan = json::Parse(std::string_view(output).substr(at));
    for (const json::Value& row : plan.Find("rows")->Elements())
      if (row.Find("name")->Text() == "Pack")
        return {row.Find("action")->Text(), row.Find("incomplete")->AsBoolean()};
    throw std::runtime_error("no Pack row in: " + output);
  }

  // How many files of the root hold their new content, and the problems
  // that make the root something else than the new release.
  size_t NewFilesInPlace(std::vector<std::string>& missing) const {
    size_t count = 0;
    for (const auto& [name, content] : newFiles_) {
      if (fs::exists(Root() / name) && ReadWholeFile(Root() / name) == content)
        ++count;
      else
        missing.push_back(name);
    }
    return count;
  }

  void RestoreOldRelease(const fs::path& baseline) const {
    for (const auto& entry : fs::directory_iterator(Root())) fs::remove_all(entry.path());
    fs::copy(baseline, Root(), fs::copy_options::recursive);
  }

  HttpFixture mirror_;
  std::map<std::string, std::string> oldFiles_;
  std::map<std::string, std::string> newFiles_;
};

TEST_F(InterruptedUpdateTest, AKilledUpdateIsNeverTakenForFinished) {
  fs::create_directories(Root());
  {
    const auto [status, output] = Finish(Command("run", "a"));
    ASSERT_EQ(status, 0) << output;
  }
  const fs::path baseline = Dir() / "baseline";
  fs::copy(Root(), baseline, fs::copy_options::recursive);

  unsigned seed = 20261215;
  if (const char* s = std::getenv("ORVA_CRASH_SEED")) seed = static_cast<unsigned>(std::stoul(s));
  std::mt19937 random(seed);
  std::cout << "seed " << seed << std::endl;
  std::map<std::string, int> landed;
  for (int i = 0; i < kSeeds; ++i) {
    const auto phase = static_cast<TPhase>(i % 3);
    const int limit = phase == TPhase::Download ? 6 : kPackFiles + 1;
    const int wanted = std::uniform_int_distribution<int>(1, limit)(random);
    SCOPED_TRACE(std::string("kill after ") + std::to_string(wanted) + " " + PhaseName(phase) +
                 " events, seed " + std::to_string(seed) + ", iteration " + std::to_string(i));
    RestoreOldRelease(baseline);

    bool killed = false;
    {
      RootWatch watch(Root());
      InstallChild child(Command("run", "b"), Dir() / "child-tmp", Dir() / "child.out");
      int count = 0;
      std::optional<int> status;
      while (!status) {
        if (watch.Count(phase, wanted, count, 100ms)) {
          child.Signal(SIGKILL);
          killed = true;
          status = child.Wait();
        } else {
          status = child.WaitFor(1ms);  // ended before that many events
        }
      }
      // The kill may come a moment after the run ended by itself.
      if (!WIFSIGNALED(*status)) {
        killed = false;
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
            << ReadWholeFile(Dir() / "child.out");
      }
    }
    std::vector<std::string> missing;
    const size_t inPlace = NewFilesInPlace(missing);
    ++landed[std::string(PhaseName(phase)) + (!killed ? ", after the run ended"
                                              : inPlace == newFiles_.size()
                                                  ? ", every new file in place"
                                              : inPlace > 0 ? ", part of the new files in place"
                                                            : ", no new file in place")];

    const auto [action, incomplete] = PlannedPack();
    if (action == "up to date") {
      EXPECT_TRUE(missing.empty()) << "up to date with " << missing.size()
                                   << " files not of the new release, the first " << missing[0];
    } else {
      EXPECT_TRUE(action == "install" || action == "update") << action;
    }
    // A tree between the releases is always a module to install afresh.
    if (inPlace > 1 && !missing.empty()) EXPECT_TRUE(incomplete) << inPlace << " new files";

    const auto [status, output] = Finish(Command("run", "b"));
    ASSERT_EQ(status, 0) << output;
    if (incomplete) {
      EXPECT_NE(output.find("did not finish it; installing it again"), std::string::npos) << output;
    }
    missing.clear();
    EXPECT_EQ(NewFilesInPlace(missing), newFiles_.size()) << "first missing: " << missing[0];
    EXPECT_EQ(PlannedPack().first, "up to date");
    const auto [verified, report] = Finish(Command("verify", ""));
    EXPECT_EQ(verified, 0) << report;
  }
  for (const auto& [where, count] : landed)
    std::cout << "killed in " << where << ": " << count << std::endl;
}

TEST_F(InterruptedUpdateTest, ANameTooLongForTheFilesystemIsRefusedBeforeAnyWrite) {
  fs::create_directories(Root());
  ASSERT_EQ(Finish(Command("run", "a")).first, 0);
  const std::string longName(300, 'n');
  Publish("b", "3.1.5.0",
          {{"Pack.dll", newFiles_["Pack.dll"]}, {"f0000.txt", "new"}, {longName, "long"}});

  const auto [status, output] = Finish(Command("run", "b"));
  EXPECT_EQ(status, 1) << output;
  EXPECT_NE(output.find("300 bytes long"), std::string::npos) << output;
  EXPECT_EQ(ReadWholeFile(Root() / "Pack.dll"), oldFiles_["Pack.dll"]);
  EXPECT_EQ(ReadWholeFile(Root() / "f0000.txt"), oldFiles_["f0000.txt"]);
  const auto [action, incomplete] = PlannedPack();
  EXPECT_EQ(action, "install");
  EXPECT_TRUE(incomplete);
}

}  // namespace
}  // namespace orva::test
