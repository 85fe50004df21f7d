// A staged update through the real `orva-install run --transaction`, from
// release A to release B of a catalogue with a plain file, an archive of many
// files (one in a folder that only B has) and a set-up program. It lands as a
// whole: a failing row (a 404, a bad digest, a filesystem too small for the
// staged files) leaves the root exactly at A with the set-up program never
// run, and a run killed with SIGKILL at seeded points (while staging,
// at each journal entry, among the commit's renames, while cleaning up)
// leaves exactly A or exactly B, except inside the renames, where `recover`
// makes it exactly one of them. A second run then gives exactly B, with no
// staging or backup left. With a service module (in a private systemd), the
// service is never stopped by a run that changes nothing, and runs after
// recovery and after the next run wherever the kill struck. The small
// filesystem is a tmpfs mounted in the test's own mount namespace.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "os/posix/unique_fd.h"
#include "tests/app/faults/install_scene.h"
#include "tests/catalogue/expected_json.h"
#include "tests/installer/zip_builder.h"
#include "tests/support/http/http_fixture.h"
#include "tests/support/private_mounts.h"
#include "tests/support/sandbox.h"
#include "tests/support/systemd/systemd_namespace.h"

namespace orva::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kKillPoints = 52;
constexpr int kPackFiles = 150;
constexpr const char* kArea = ".orva-transaction";
constexpr const char* kRecord = ".orva-install.record";

using Tree = std::map<std::string, std::string>;  // relative path -> content

// The kill matrices belong to the normal build: their budget is a few
// minutes there, and a sanitizer build runs every process several times
// slower (ctest would time them out).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

constexpr const char* kService = "orva-staged-svc";

// A row that fails while staging.
enum class Failure { Missing, BadDigest, FullFilesystem };
struct FailingRow {
  const char* what;
  Failure failure;
  const char* says;  // a text the run's output holds
};
const FailingRow kMissingArchive{"the archive is not on the mirror", Failure::Missing, "404"};
const FailingRow kBadDigest{"the plain file does not match its digest", Failure::BadDigest,
                            "SHA-256"};
// The root is a tmpfs with room for A and a few MiB more; B's plain file
// alone is bigger than that.
const FailingRow kFullFilesystem{"the root's filesystem has no room for the staged files",
                                 Failure::FullFilesystem,
                                 "Not enough free space to stage the update"};
constexpr const char* kSmallFilesystem = "size=4m";
constexpr size_t kTooBigMain = 8u << 20;

// A tmpfs mounted over a folder for the life of this object; only where the
// test's mounts are its own.
class SmallFilesystem {
 public:
  SmallFilesystem(const fs::path& at, const std::string& options) : at_(at) {
    if (!InsidePrivateMounts()) throw std::logic_error("a mount outside a private mount namespace");
    if (::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) != 0)
      throw std::runtime_error("cannot mount a tmpfs at " + at.string());
  }
  ~SmallFilesystem() { ::umount2(at_.c_str(), MNT_DETACH); }
  SmallFilesystem(const SmallFilesystem&) = delete;
  SmallFilesystem& operator=(const SmallFilesystem&) = delete;

 private:
  fs::path at_;
};

uint64_t FreeBytes(const fs::path& folder) {
  struct statvfs s {};
  if (::statvfs(folder.c_str(), &s) != 0) throw std::runtime_error("statvfs " + folder.string());
  return static_cast<uint64_t>(s.f_bavail) * s.f_frsize;
}

// What systemd says of the service: "active", "inactive", ...
std::string ServiceState() {
  std::string state = RunCommand({"systemctl", "is-active", kService}).output;
  while (!state.empty() && (state.back() == '\n' || state.back() == ' ')) state.pop_back();
  return state;
}

// When the service last became active (systemd's monotonic microseconds).
std::string ActiveSince() {
  return RunCommand(
             {"systemctl", "show", "-p", "ActiveEnterTimestampMonotonic", "--value", kService})
      .output;
}

// The root's files, the program's own hidden entries (the transaction area,
// the record, the lock, the catalogue's state) left out.
Tree ReadTree(const fs::path& root) {
  Tree tree;
  if (!fs::exists(root)) return tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::end(it); ++it) {
    const std::string relative = fs::relative(it->path(), root).generic_string();
    if (it.depth() == 0 && relative.starts_with(".orva")) {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    tree[relative] = it->is_directory() ? std::string("<folder>") : ReadWholeFile(it->path());
  }
  return tree;
}

// A kill during a replacement of the record can leave its temporary
// ("." + name + ".orva~" + suffix) beside it; recovery and the next run
// remove it, so the tree after a kill is read without it.
Tree WithoutRecordTemporary(Tree tree) {
  std::erase_if(tree, [](const auto& entry) {
    return entry.first.starts_with(std::string(".") + kRecord + ".orva~");
  });
  return tree;
}

std::string Describe(const Tree& tree, const Tree& a, const Tree& b) {
  if (tree == a) return "A";
  if (tree == b) return "B";
  size_t ofA = 0, ofB = 0;
  for (const auto& [path, content] : tree) {
    ofA += a.count(path) != 0 && a.at(path) == content;
    ofB += b.count(path) != 0 && b.at(path) == content;
  }
  // The first few entries that are not B's say where the mix came from.
  std::string notB;
  int shown = 0;
  for (const auto& [path, content] : tree)
    if ((b.count(path) == 0 || b.at(path) != content) && shown++ < 3)
      notB += "; not B: " + path + (a.count(path) != 0 && a.at(path) == content ? " (A's)" : "") +
              " (" + std::to_string(content.size()) + " bytes)";
  for (const auto& [path, content] : b)
    if (tree.count(path) == 0 && shown++ < 3) notB += "; missing: " + path;
  return "a mix (" + std::to_string(tree.size()) + " entries, " + std::to_string(ofA) +
         " as in A, " + std::to_string(ofB) + " as in B" + notB + ")";
}

// Where a kill lands: after the k-th event of one kind.
enum class TPhase {
  Staging,  // a file made, grown or named in the staging area
  Journal,  // an entry appended to the record
  Rename,   // a live file moved aside or a staged one into its place
  Cleanup,  // the area emptied, the record compacted
};
constexpr TPhase kPhases[] = {TPhase::Staging, TPhase::Journal, TPhase::Rename, TPhase::Cleanup};

const char* PhaseName(TPhase phase) {
  switch (phase) {
    case TPhase::Staging:
      return "staging";
    case TPhase::Journal:
      return "journal";
    case TPhase::Rename:
      return "rename";
    case TPhase::Cleanup:
      return "cleanup";
  }
  return "";
}

// The events of one run in the root, the area and its two folders, each
// classified into a phase as it is read.
class RunWatch {
 public:
  explicit RunWatch(const fs::path& root) : root_(root), fd_(inotify_init1(IN_NONBLOCK)) {
    if (!fd_ || !Add("", Where::Root)) throw std::runtime_error("inotify is not available");
  }

  // Reads what came within `wait`; counts each phase's events into `counts`.
  // Returns true as soon as `phase` reaches `wanted` (the rest is not read).
  bool Read(std::map<TPhase, int>& counts, std::chrono::milliseconds wait,
            std::optional<TPhase> phase = {}, int wanted = 0) {
    AddAreaWatches();
    pollfd p{fd_.get(), POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(wait.count())) <= 0) return false;
    alignas(inotify_event) char buffer[64 * 1024];
    const ssize_t n = read(fd_.get(), buffer, sizeof buffer);
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      const auto found = watches_.find(event->wd);
      if (found == watches_.end()) continue;
      const std::optional<TPhase> kind =
          Classify(found->second, event->len > 0 ? event->name : "", event->mask);
      if (!kind) continue;
      ++counts[*kind];
      if (phase && *kind == *phase && counts[*kind] >= wanted) return true;
    }
    AddAreaWatches();
    return false;
  }

 private:
  enum class Where { Root, Area, Staged, Backup };

  static std::optional<TPhase> Classify(Where where, const std::string& name, uint32_t mask) {
    switch (where) {
      case Where::Root:
        if (name == kRecord && (mask & IN_MODIFY)) return TPhase::Journal;
        if (name == kRecord && (mask & IN_MOVED_TO)) return TPhase::Cleanup;
        if (!name.starts_with(".orva") && (mask & (IN_MOVED_TO | IN_MOVED_FROM)))
          return TPhase::Rename;
        return std::nullopt;
      case Where::Staged:
        if (mask & (IN_CREATE | IN_MODIFY | IN_MOVED_TO)) return TPhase::Staging;
        [[fallthrough]];
      case Where::Backup:
      case Where::Area:
        if (mask & IN_DELETE) return TPhase::Cleanup;
        return std::nullopt;
    }
    return std::nullopt;
  }

  // Watches the folder `relative` to the root once it exists.
  bool Add(const std::string& relative, Where where) {
    if (added_.count(relative) != 0) return true;
    const int wd = inotify_add_watch(
        fd_.get(), (root_ / relative).c_str(),
        IN_CREATE | IN_MODIFY | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_ONLYDIR);
    if (wd < 0) return false;
    watches_[wd] = where;
    added_.insert(relative);
    return true;
  }

  // The archive's folder, the area and its folders come and go with each run.
  void AddAreaWatches() {
    Add("pack", Where::Root);
    Add(std::string(kArea), Where::Area);
    Add(std::string(kArea) + "/new", Where::Staged);
    Add(std::string(kArea) + "/new/pack", Where::Staged);
    Add(std::string(kArea) + "/old", Where::Backup);
    Add(std::string(kArea) + "/old/pack", Where::Backup);
  }

  fs::path root_;
  os::posix::UniqueFd fd_;
  std::map<int, Where> watches_;
  std::set<std::string> added_;
};

class StagedUpdateTest : public Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    mirror_.Start();
    Release a{"a", "1.0.0.0", {}, {}, {}};
    Release b{"b", "2.0.0.0", {}, {}, {}};
    for (Release* r : {&a, &b}) {
      r->Main = PatternBytes(40000, "main " + r->Name);
      r->Setup = "#!/bin/sh\necho " + r->Name + " >> '" + (Dir() / "setup.log").string() + "'\n";
      for (int i = 0; i < kPackFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "pack/f%04d.txt", i);
        r->Pack.push_back({name, PatternBytes(800 + 13 * static_cast<size_t>(i), name + r->Name)});
      }
    }
    // Only B has a folder of its own: a roll-back removes it again.
    b.Pack.push_back({"pack/docs/new.txt", "only in B"});
    a_ = Publish(a);
    b_ = Publish(b);
    releaseA_ = a;
    releaseB_ = b;
    WriteDeploymentFile(Dir() / "deployment.ini", Root(), 60, "");
    fs::create_directories(Dir() / "child-tmp");
  }

  struct Release {
    std::string Name;
    std::string Version;
    std::string Main;
    std::string Setup;
    std::vector<ZipEntry> Pack;
  };

  // Serves `release` at /<name>/ and returns the tree a root holds with it
  // (B's files are a superset of A's, so the tree after B is B's alone).
  Tree Publish(const Release& r, const std::string& mainDigest = {}, bool packMissing = false) {
    const std::string zip = (Dir() / ("Pack-" + r.Name + ".zip")).string();
    BuildZip(zip, r.Pack);
    const std::string base = "/" + r.Name;
    HttpResponse pack = HttpResponse::Text(ReadWholeFile(zip), "application/zip");
    pack.Pieces.assign(4, pack.Body.size() / 5);
    mirror_.Route(base + "/files/Pack.zip",
                  packMissing ? HttpResponse::Failure(404, "Not Found") : pack);
    mirror_.Route(base + "/files/Main.dll", HttpResponse::Text(r.Main, "application/octet-stream"));
    mirror_.Route(base + "/files/Setup.exe",
                  HttpResponse::Text(r.Setup, "application/octet-stream"));
    auto module = [&](const char* name, const char* file, const char* type,
                      std::vector<std::pair<std::string, std::string>> more) {
      Overrides o{{"name", std::string("\"") + name + "\""},
                  {"description", std::string("\"") + name + " module\""},
                  {"url", "\"" + mirror_.Url(base + "/files/" + file) + "\""},
                  {"version", "\"" + r.Version + "\""},
                  {"moduleType", std::string("\"") + type + "\""},
                  {"overwrite", "true"}};
      for (auto& [key, value] : more) o.push_back({key, value});
      return ModuleJson(o);
    };
    std::vector<std::pair<std::string, std::string>> mainMore{{"isMain", "true"}};
    if (!mainDigest.empty()) mainMore.push_back({"sha256", "\"" + mainDigest + "\""});
    const std::string modules =
        "[" + module("Main", "Main.dll", "dll", mainMore) + "," +
        module("Pack", "Pack.zip", "module", {{"required", "true"}, {"overwrite", "false"}}) + "," +
        module("Setup", "Setup.exe", "exe", {{"required", "true"}, {"autorun", "true"}}) + "]";
    std::string services = "[]";
    Tree tree{{"Main.dll", r.Main}, {"Setup.exe", r.Setup}, {"pack", "<folder>"}};
    if (withService_) {
      const std::string program =
          std::string(kRunningServiceProgram) + "# release " + r.Name + "\n";
      mirror_.Route(base + "/files/Svc.exe",
                    HttpResponse::Text(program, "application/octet-stream"));
      services = "[" +
                 module("Svc", "Svc.exe", "service",
                        {{"winservicename", std::string("\"") + kService + "\""},
                         {"serviceinstallcmd", std::string("\"install ") + kService + "\""}}) +
                 "]";
      tree["Svc.exe"] = program;
    }
    mirror_.Route(base + "/download/orvadll/meta.json",
                  HttpResponse::Text(DocJson(ModuleJson(), "[]", services, "[]", modules)));
    for (const ZipEntry& entry : r.Pack) {
      tree[entry.Name] = entry.Data;
      if (const auto slash = entry.Name.rfind('/'); slash != 4)
        tree[entry.Name.substr(0, slash)] = "<folder>";
    }
    return tree;
  }

  std::vector<std::string> Command(const std::string& command, const std::string& release) const {
    std::vector<std::string> args{command, "--deployment", (Dir() / "deployment.ini").string()};
    if (command == "recover" || command == "verify") return args;
    return {"run",
            "--deployment",
            args[2],
            "--mirror",
            mirror_.Url("/" + release),
            "--main",
            "Main",
            "--no-db-check",
            "--transaction",
            "--report",
            (Dir() / "report.json").string()};
  }

  std::pair<int, std::string> Finish(const std::vector<std::string>& args) const {
    InstallChild child(args, Dir() / "child-tmp", Dir() / "child.out");
    const int status = child.Wait();
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
            ReadWholeFile(Dir() / "child.out")};
  }

  std::string SetupLog() const {
    return fs::exists(Dir() / "setup.log") ? ReadWholeFile(Dir() / "setup.log") : "";
  }

  // The root at release A, as a run of A left it (record included).
  void InstallA() {
    fs::create_directories(Root());
    const auto [status, output] = Finish(Command("run", "a"));
    ASSERT_EQ(status, 0) << output;
    ASSERT_EQ(ReadTree(Root()), a_) << Describe(ReadTree(Root()), a_, b_);
  }

  // Empties the root rather than removing it: it may be a mount point.
  void Restore(const fs::path& baseline) const {
    fs::create_directories(Root());
    for (const auto& entry : fs::directory_iterator(Root())) fs::remove_all(entry.path());
    fs::copy(baseline, Root(), fs::copy_options::recursive);
  }

  // Runs B from the root at `baseline` (release A) with `row` failing while
  // staging: the run fails saying so and that nothing was changed, and the
  // root is exactly A, with no staging left and no set-up program run. The
  // mirror serves the good B again afterwards.
  void FailingRowChangesNothing(const fs::path& baseline, const FailingRow& row) {
    SCOPED_TRACE(row.what);
    std::optional<SmallFilesystem> small;
    if (row.failure == Failure::FullFilesystem) small.emplace(Root(), kSmallFilesystem);
    Restore(baseline);
    const std::string setupBefore = SetupLog();
    const uint64_t freeBefore = FreeBytes(Root());
    Release b = releaseB_;
    if (row.failure == Failure::FullFilesystem) b.Main = PatternBytes(kTooBigMain, "main b, big");
    Publish(b, row.failure == Failure::BadDigest ? std::string(64, '0') : "",
            row.failure == Failure::Missing);
    const auto [status, output] = Finish(Command("run", "b"));
    EXPECT_EQ(status, 1) << output;
    EXPECT_NE(output.find(row.says), std::string::npos) << output;
    EXPECT_NE(output.find("Nothing was changed."), std::string::npos) << output;
    EXPECT_EQ(ReadRunReport(Dir() / "report.json").Outcome, "unchanged");
    if (row.failure == Failure::FullFilesystem) {
      // The bytes needed so far (the too big file among them) and the bytes
      // the root's filesystem had free, not some other filesystem's.
      std::smatch m;
      ASSERT_TRUE(std::regex_search(output, m,
                                    std::regex("it needs ([0-9]+) bytes, and " + Root().string() +
                                               " has ([0-9]+) bytes free")))
          << output;
      const uint64_t needed = std::stoull(m[1]), free = std::stoull(m[2]);
      EXPECT_GE(needed, kTooBigMain) << output;
      EXPECT_GT(needed, free) << output;
      EXPECT_LE(free, freeBefore) << output;
      EXPECT_GT(free, freeBefore / 2) << output;
    }
    EXPECT_EQ(ReadTree(Root()), a_) << Describe(ReadTree(Root()), a_, b_);
    EXPECT_FALSE(fs::exists(Root() / kArea)) << "staging left behind";
    EXPECT_EQ(SetupLog(), setupBefore) << "a set-up program ran for a run that changed nothing";
    // The record still says A is complete: verify finds nothing amiss.
    const auto [verified, report] = Finish(Command("verify", ""));
    EXPECT_EQ(verified, 0) << report;
    Publish(releaseB_);
  }

  // A whole run of B from A, watched: how many events of each kind it makes.
  std::map<TPhase, int> CountEvents() {
    std::map<TPhase, int> total;
    RunWatch watch(Root());
    InstallChild child(Command("run", "b"), Dir() / "child-tmp", Dir() / "child.out");
    std::optional<int> status;
    while (!status) {
      watch.Read(total, 20ms);
      status = child.WaitFor(1ms);
    }
    // Every event is queued by the time the run has ended.
    for (int before = -1, now = 0; now != before;) {
      before = now;
      watch.Read(total, 50ms);
      now = 0;
      for (const auto& [phase, count] : total) now += count;
    }
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << ReadWholeFile(Dir() / "child.out");
    EXPECT_EQ(ReadTree(Root()), b_);
    for (const TPhase phase : kPhases) {
      std::cout << PhaseName(phase) << " events in a whole run: " << total[phase] << std::endl;
      EXPECT_GT(total[phase], 0) << PhaseName(phase);
    }
    return total;
  }

  // Runs B from the root at `baseline` (release A), killed after a seeded
  // number of events of each of `phases` in turn, `points` times; checks the
  // root after the kill, after `recover` and after a second run of B.
  // `services` checks the services at those three moments.
  void KillMatrix(const fs::path& baseline, const std::vector<TPhase>& phases, int points,
                  const std::function<void(const std::string& when)>& services) {
    const std::map<TPhase, int> total = CountEvents();
    if (::testing::Test::HasFailure()) return;
    unsigned seed = 20261216;
    if (const char* s = std::getenv("ORVA_CRASH_SEED")) seed = static_cast<unsigned>(std::stoul(s));
    std::mt19937 random(seed);
    std::cout << "seed " << seed << std::endl;
    std::map<std::string, int> landed;
    for (int i = 0; i < points; ++i) {
      const TPhase phase = phases[static_cast<size_t>(i) % phases.size()];
      const int wanted = std::uniform_int_distribution<int>(1, total.at(phase))(random);
      SCOPED_TRACE(std::string("kill after ") + std::to_string(wanted) + " " + PhaseName(phase) +
                   " events, seed " + std::to_string(seed) + ", iteration " + std::to_string(i));
      Restore(baseline);
      const std::string setupBefore = SetupLog();

      bool killed = false;
      {
        RunWatch watch(Root());
        std::map<TPhase, int> counts;
        InstallChild child(Command("run", "b"), Dir() / "child-tmp", Dir() / "child.out");
        std::optional<int> status;
        while (!status) {
          if (watch.Read(counts, 20ms, phase, wanted)) {
            child.Signal(SIGKILL);
            status = child.Wait();
            killed = WIFSIGNALED(*status);
          } else {
            status = child.WaitFor(1ms);
          }
        }
        if (!killed) {
          EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
              << ReadWholeFile(Dir() / "child.out");
        }
      }
      // Where the kill struck is read from the journal, not from the event
      // that triggered it: the commit's renames take less time than a signal.
      const std::string journal = ReadWholeFile(Root() / kRecord);
      const bool opened = journal.find(R"({"entry":"transaction")") != std::string::npos;
      const bool committed = journal.find(R"({"entry":"committed"})") != std::string::npos;
      const std::string where = !opened     ? "no transaction open"
                                : committed ? "after the commit mark"
                                            : "inside the commit";
      const std::string afterKill = Describe(WithoutRecordTemporary(ReadTree(Root())), a_, b_);
      ++landed[std::string(PhaseName(phase)) + " events; " +
               (killed ? where + ", root " + afterKill.substr(0, 5) : "the run had ended")];
      if (!opened) {
        EXPECT_TRUE(afterKill == "A" || afterKill == "B") << "after the kill: " << afterKill;
      } else if (committed) {
        EXPECT_EQ(afterKill, "B") << "the record:\n" << journal;
      }
      if (afterKill == "A") {
        EXPECT_EQ(SetupLog(), setupBefore) << "set-up ran, files are A's";
      }

      services("after the kill");
      const auto [recovered, report] = Finish(Command("recover", ""));
      EXPECT_EQ(recovered, 0) << report;
      const std::string afterRecover = Describe(ReadTree(Root()), a_, b_);
      // Before the commit mark recovery rolls back; otherwise it keeps the root.
      EXPECT_EQ(afterRecover, opened && !committed ? "A" : afterKill) << report;
      EXPECT_FALSE(fs::exists(Root() / kArea)) << "staging or backups left after recover";
      services("after recover");

      const auto [status, output] = Finish(Command("run", "b"));
      ASSERT_EQ(status, 0) << output;
      EXPECT_EQ(ReadTree(Root()), b_) << Describe(ReadTree(Root()), a_, b_);
      EXPECT_FALSE(fs::exists(Root() / kArea));
      const auto [verified, verifyReport] = Finish(Command("verify", ""));
      EXPECT_EQ(verified, 0) << verifyReport;
      services("after the second run");
    }
    for (const auto& [where, count] : landed)
      std::cout << "killed in " << where << ": " << count << std::endl;
  }

  HttpFixture mirror_;
  Tree a_, b_;
  Release releaseA_, releaseB_;
  bool withService_ = false;  // the catalogue has a service module
};

TEST_F(StagedUpdateTest, AnUpdateLandsWholeAndAFailingRowChangesNothing) {
  ASSERT_NO_FATAL_FAILURE(InstallA());
  const fs::path baseline = Dir() / "baseline";
  fs::copy(Root(), baseline, fs::copy_options::recursive);
  ASSERT_EQ(SetupLog(), "a\n");

  for (const FailingRow& row : {kMissingArchive, kBadDigest})
    FailingRowChangesNothing(baseline, row);

  Restore(baseline);
  const auto [status, output] = Finish(Command("run", "b"));
  ASSERT_EQ(status, 0) << output;
  EXPECT_NE(output.find("staged"), std::string::npos) << output;
  EXPECT_EQ(ReadTree(Root()), b_) << Describe(ReadTree(Root()), a_, b_);
  EXPECT_FALSE(fs::exists(Root() / kArea));
  EXPECT_EQ(SetupLog(), "a\nb\n");
  const auto [verified, report] = Finish(Command("verify", ""));
  EXPECT_EQ(verified, 0) << report;
}

TEST_F(StagedUpdateTest, AFilesystemTooSmallForTheStagedFilesChangesNothing) {
  if (const std::string why = PrivateMountsUnavailable(); !why.empty())
    GTEST_SKIP() << "no small filesystem of the test's own: " << why;
  if (RerunCurrentTestWithPrivateMounts()) return;
  ASSERT_NO_FATAL_FAILURE(InstallA());
  const fs::path baseline = Dir() / "baseline";
  fs::copy(Root(), baseline, fs::copy_options::recursive);
  FailingRowChangesNothing(baseline, kFullFilesystem);
}

TEST_F(StagedUpdateTest, AKilledUpdateLeavesExactlyOneRelease) {
  if (kSanitized) GTEST_SKIP() << "the kill matrix runs in the normal build only";
  ASSERT_NO_FATAL_FAILURE(InstallA());
  const fs::path baseline = Dir() / "baseline";
  fs::copy(Root(), baseline, fs::copy_options::recursive);
  KillMatrix(baseline, {std::begin(kPhases), std::end(kPhases)}, kKillPoints,
             [](const std::string&) {});
}

TEST_F(StagedUpdateTest, AServiceModuleIsStoppedOnlyForTheCommitAndRunsAfterAnyKill) {
  if (const std::string missing = SystemdNamespace::Unavailable(); !missing.empty())
    GTEST_SKIP() << "no private systemd: " << missing;
  if (RerunCurrentTestInside({})) return;
  withService_ = true;
  a_ = Publish(releaseA_);
  b_ = Publish(releaseB_);
  ASSERT_NO_FATAL_FAILURE(InstallA());
  ASSERT_EQ(ServiceState(), "active");
  const fs::path baseline = Dir() / "baseline";
  fs::copy(Root(), baseline, fs::copy_options::recursive);

  // A row that fails while staging: the service never stopped. (The
  // private systemd's mounts are the test's own.)
  const std::string since = ActiveSince();
  for (const FailingRow& row : {kMissingArchive, kBadDigest, kFullFilesystem}) {
    FailingRowChangesNothing(baseline, row);
    EXPECT_EQ(ServiceState(), "active") << row.what;
    EXPECT_EQ(ActiveSince(), since)
        << row.what << ": the service was stopped for a run that changed nothing";
  }

  // Kills around the commit, where the service is stopped and started.
  if (kSanitized) {
    // Inside the namespace a skip would fail the outer test: say it instead.
    std::cout << "the kill matrix runs in the normal build only" << std::endl;
    return;
  }
  KillMatrix(baseline, {TPhase::Journal, TPhase::Rename, TPhase::Cleanup}, 12,
             [](const std::string& when) {
               // Directly after a kill during the commit the service may be
               // down; recovery and the next run start it again.
               if (when != "after the kill") {
                 EXPECT_EQ(ServiceState(), "active") << when;
               }
             });
}

}  // namespace
}  // namespace orva::test
