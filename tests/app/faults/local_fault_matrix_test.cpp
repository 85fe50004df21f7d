// Every way the machine itself can fail a run, end to end through
// `orva-install run`: a missing temporary folder, an install root that fills
// up or cannot be written, a set-up program that fails, two runs at once, a
// stop signal while the catalogue or the database does not answer, a hang-up
// mid-download and a standard output nobody reads. Each
// ending is checked for its exit status, outcome, error text, the files under
// the root (absent, old or new only) and temporary files left behind.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>

#include "installer/install_manager.h"
#include "os/files.h"
#include "os/posix/unique_fd.h"
#include "tests/app/faults/install_scene.h"
#include "tests/catalogue/expected_json.h"
#include "tests/installer/zip_builder.h"
#include "tests/support/http/http_fixture.h"
#include "tests/support/sandbox.h"
#include "tests/support/systemd/systemd_namespace.h"

namespace orva::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kOldMain = "Main.dll, old";
const std::string kOldEntry = "pack entry, old";

// What the mirror serves and what the root held before the run.
struct Scene {
  std::string Main = PatternBytes(96 * 1024, "Main.dll, new");
  std::string Entry = PatternBytes(32 * 1024, "pack entry, new");
  std::string Setup = "#!/bin/sh\nexit 0\n";
  size_t PackFiller = 0;  // bytes of an extra compressible entry in the archive
};

struct MachineCase {
  const char* Name;
  // Changes the scene and the machine before the run; may set TMPDIR.
  std::function<void(Scene&, const fs::path& root, std::string& tmpdir)> Arrange;
  int ExitStatus;
  const char* Outcome;
  const char* Cause;  // a text the one error holds; "" for none
  bool MainNew;       // Main.dll is the new version afterwards
  bool PackNew;       // pack/entry.txt is the new version afterwards
};

// Mounts a tmpfs of `size` at `folder` (made when missing).
void MountTmpfs(const fs::path& folder, const std::string& options) {
  fs::create_directories(folder);
  if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0)
    throw std::runtime_error("cannot mount a tmpfs at " + folder.string());
}

void RemountReadOnly(const fs::path& folder, bool bind) {
  if (bind && ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0)
    throw std::runtime_error("cannot bind " + folder.string());
  if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | (bind ? MS_BIND : 0),
              nullptr) != 0)
    throw std::runtime_error("cannot make " + folder.string() + " read-only");
}

void WriteOld(const fs::path& root) {
  fs::create_directories(root / "pack");
  std::ofstream(root / "Log.fdb");
  std::ofstream(root / "Main.dll") << kOldMain;
  std::ofstream(root / "pack" / "entry.txt") << kOldEntry;
}

const MachineCase kCases[] = {
    {"TemporaryFolderMissing",
     [](Scene&, const fs::path&, std::string& tmpdir) { tmpdir = "/nonexistent/orva-tmp"; }, 0,
     "success", "", true, true},
    {"RootFillsDuringADownload",
     [](Scene& s, const fs::path& root, std::string&) {
       s.Main = PatternBytes(3 << 20, "Main.dll, too big");
       MountTmpfs(root, "size=1m");
       WriteOld(root);
     },
     1, "failed", "No space left on device", false, false},
    {"RootFillsDuringAnUnpack",
     [](Scene& s, const fs::path& root, std::string&) {
       s.PackFiller = 8 << 20;
       MountTmpfs(root, "size=2m");
       WriteOld(root);
     },
     1, "failed", "cannot be unpacked", true, false},
    {"RootReadOnly",
     [](Scene&, const fs::path& root, std::string&) {
       MountTmpfs(root, "size=4m");
       WriteOld(root);
       RemountReadOnly(root, false);
     },
     1, "failed", "Read-only file system", false, false},
    {"SubfolderNotWritable",
     [](Scene&, const fs::path& root, std::string&) { RemountReadOnly(root / "pack", true); }, 1,
     "failed", "Read-only file system", true, false},
    {"SetupProgramExitsWithThree",
     [](Scene& s, const fs::path&, std::string&) { s.Setup = "#!/bin/sh\nexit 3\n"; }, 1, "failed",
     "ended with exit code 3", true, true},
    {"SetupProgramCannotStart",
     [](Scene& s, const fs::path&, std::string&) { s.Setup = "#!/nonexistent/interpreter\n"; }, 1,
     "failed", "could not be started", true, true},
};

void PrintTo(const MachineCase& c, std::ostream* os) { *os << c.Name; }

class LocalFaultTest : public Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    mirror_.Start();
  }
  void TearDown() override {
    for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
    mirror_.Stop();
    Sandbox::TearDown();
  }

  void Publish(const Scene& s, const std::string& services = "[]") {
    std::vector<ZipEntry> entries{{"pack/entry.txt", s.Entry}};
    if (s.PackFiller > 0) entries.push_back({"pack/filler.bin", std::string(s.PackFiller, 'z')});
    mirror_.Route("/files/Main.dll", HttpResponse::Text(s.Main, "application/octet-stream"));
    mirror_.Route("/files/Pack.zip", HttpResponse::Text(ZipBytes(Dir().string(), entries),
                                                        "application/octet-stream"));
    mirror_.Route("/files/Setup.exe", HttpResponse::Text(s.Setup, "application/octet-stream"));
    const std::string modules = "[" +
                                ModuleJson({{"name", "\"Main\""},
                                            {"description", "\"Main module\""},
                                            {"url", "\"" + mirror_.Url("/files/Main.dll") + "\""},
                                            {"version", "\"2.0.0.0\""},
                                            {"moduleType", "\"dll\""},
                                            {"isMain", "true"},
                                            {"overwrite", "true"}}) +
                                "," +
                                ModuleJson({{"name", "\"Pack\""},
                                            {"description", "\"Pack module\""},
                                            {"url", "\"" + mirror_.Url("/files/Pack.zip") + "\""},
                                            {"version", "\"2.0.0.0\""},
                                            {"moduleType", "\"module\""},
                                            {"required", "true"}}) +
                                "," +
                                ModuleJson({{"name", "\"Setup\""},
                                            {"description", "\"Setup program\""},
                                            {"url", "\"" + mirror_.Url("/files/Setup.exe") + "\""},
                                            {"version", "\"2.0.0.0\""},
                                            {"moduleType", "\"exe\""},
                                            {"required", "true"},
                                            {"autorun", "true"},
                                            {"overwrite", "true"},
                                            {"autoremove", "true"}}) +
                                "]";
    mirror_.Route("/download/orvadll/meta.json",
                  HttpResponse::Text(DocJson(ModuleJson(), "[]", services, "[]", modules)));
  }

  std::vector<std::string> RunArgs() const {
    return {"run",
            "--deployment",
            (Dir() / "deployment.ini").string(),
            "--mirror",
            mirror_.BaseUrl(),
            "--main",
            "Main",
            "--no-db-check",
            "--report",
            (Dir() / "report.json").string()};
  }

  HttpFixture mirror_;
  std::vector<fs::path> mounts_;
};

class LocalFaultMatrix : public LocalFaultTest,
                         public ::testing::WithParamInterface<MachineCase> {};

TEST_P(LocalFaultMatrix, TheRunSaysWhatHappened) {
  const MachineCase& c = GetParam();
  if (::geteuid() != 0) GTEST_SKIP() << "mounts need root";
  Scene scene;
  std::string tmpdir = (Dir() / "child-tmp").string();
  fs::create_directories(tmpdir);
  WriteOld(Root());
  mounts_ = {Root(), Root() / "pack"};
  c.Arrange(scene, Root(), tmpdir);
  Publish(scene);
  WriteDeploymentFile(Dir() / "deployment.ini", Root(), 10, "");

  InstallChild child(RunArgs(), tmpdir, Dir() / "child.out");
  const std::optional<int> status = child.WaitFor(60s);
  ASSERT_TRUE(status.has_value()) << "the run did not end";
  const std::string output = ReadWholeFile(Dir() / "child.out");
  SCOPED_TRACE("orva-install output:\n" + output);
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), c.ExitStatus);

  const RunReport report = ReadRunReport(Dir() / "report.json");
  EXPECT_EQ(report.Outcome, c.Outcome);
  if (*c.Cause == '\0') {
    EXPECT_TRUE(report.Errors.empty()) << report.Errors.front();
  } else {
    size_t naming = 0;
    for (const std::string& error : report.Errors) {
      if (error.find(c.Cause) != std::string::npos) ++naming;
    }
    EXPECT_GE(naming, 1u) << "no error names the cause \"" << c.Cause << "\"";
  }
  RootExpectation expected{
      {"Log.fdb", {""}},
      {"Main.dll", {c.MainNew ? scene.Main : kOldMain}},
      {"pack/entry.txt", {c.PackNew ? scene.Entry : kOldEntry}},
      // Removed after it ran, or never placed.
      {"Setup.exe", {std::nullopt, scene.Setup}},
  };
  if (c.PackNew && scene.PackFiller > 0)
    expected["pack/filler.bin"] = {std::string(scene.PackFiller, 'z')};
  for (const std::string& problem : RootProblems(Root(), expected)) ADD_FAILURE() << problem;
  if (fs::exists(tmpdir)) EXPECT_TRUE(fs::is_empty(tmpdir)) << "files left in TMPDIR";
}

INSTANTIATE_TEST_SUITE_P(Machine, LocalFaultMatrix, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<MachineCase>& p) {
                           return std::string(p.param.Name);
                         });

// A catalogue that never finishes arriving holds the first run; a second run
// on the same root is refused at once and touches nothing; a stop signal
// ends the first within about a second, as cancelled.
TEST_F(LocalFaultTest, ASecondRunIsRefusedAndAStopEndsAStalledCatalogueFetch) {
  HttpResponse stalled = HttpResponse::Text(std::string(4096, ' ') + "{", "application/json");
  stalled.StallAfter = 100;
  mirror_.Route("/download/orvadll/meta.json", stalled);
  WriteOld(Root());
  WriteDeploymentFile(Dir() / "deployment.ini", Root(), 600, "");
  const fs::path tmpdir = Dir() / "child-tmp";
  fs::create_directories(tmpdir);

  InstallChild first(RunArgs(), tmpdir, Dir() / "first.out");
  // The first run holds the root once its catalogue request has arrived.
  ASSERT_TRUE(mirror_.WaitForRequests("/download/orvadll/meta.json", 1, 30s));
  ASSERT_EQ(mirror_.RequestCount("/download/orvadll/meta.json"), 1u);

  std::vector<std::string> second = RunArgs();
  second.back() = (Dir() / "second.json").string();
  InstallChild other(second, tmpdir, Dir() / "second.out");
  const std::optional<int> refused = other.WaitFor(30s);
  ASSERT_TRUE(refused.has_value());
  const std::string secondOutput = ReadWholeFile(Dir() / "second.out");
  EXPECT_TRUE(WIFEXITED(*refused) && WEXITSTATUS(*refused) == 6) << secondOutput;
  EXPECT_NE(secondOutput.find("Another installation is running in " + Root().string() + "."),
            std::string::npos)
      << secondOutput;
  EXPECT_EQ(mirror_.RequestCount("/download/orvadll/meta.json"), 1u) << "the second run fetched";

  first.Signal(SIGINT);
  const std::optional<int> stopped = first.WaitFor(10s);
  ASSERT_TRUE(stopped.has_value()) << "SIGINT did not end a stalled catalogue fetch";
  const std::string firstOutput = ReadWholeFile(Dir() / "first.out");
  EXPECT_TRUE(WIFEXITED(*stopped) && WEXITSTATUS(*stopped) == 5) << firstOutput;
  EXPECT_EQ(ReadRunReport(Dir() / "report.json").Outcome, "cancelled");
  const RootExpectation old{
      {"Log.fdb", {""}}, {"Main.dll", {kOldMain}}, {"pack/entry.txt", {kOldEntry}}};
  for (const std::string& problem : RootProblems(Root(), old)) ADD_FAILURE() << problem;
}

// A root whose run lock another process holds, and what the run does about
// it: give up at once, wait until the holder lets go, give up after its wait,
// or end the wait on a stop signal.
enum class Holder { Keeps, Releases, KeepsAndTheRunIsStopped };

struct LockCase {
  const char* Name;
  std::vector<std::string> Options;  // added to the run's arguments
  const char* Setting;               // appended to the deployment file
  Holder Hold;
  int ExitStatus;
  const char* Outcome;
  const char* Says;  // a text the output holds
};

const LockCase kLockCases[] = {
    {"GivesUpAtOnce", {}, "", Holder::Keeps, 6, "failed", "Another installation is running in "},
    {"GivesUpAfterItsWait",
     {"--lock-wait", "1"},
     "",
     Holder::Keeps,
     6,
     "failed",
     "It was still running after 1 s."},
    {"SettingWaitsForTheRelease",
     {},
     "[Install]\nLockWait=600\n",
     Holder::Releases,
     0,
     "success",
     "waiting up to 600 s"},
    {"OptionOverridesTheSetting",
     {"--lock-wait", "600"},
     "[Install]\nLockWait=0\n",
     Holder::Releases,
     0,
     "success",
     "waiting up to 600 s"},
    {"StopEndsTheWait",
     {"--lock-wait", "600"},
     "",
     Holder::KeepsAndTheRunIsStopped,
     5,
     "cancelled",
     "waiting up to 600 s"},
};

void PrintTo(const LockCase& c, std::ostream* os) { *os << c.Name; }

class RootLockWait : public LocalFaultTest, public ::testing::WithParamInterface<LockCase> {};

TEST_P(RootLockWait, ABusyRootIsWaitedForOrRefusedWithItsOwnStatus) {
  const LockCase& c = GetParam();
  const Scene scene;
  Publish(scene);
  WriteOld(Root());
  WriteDeploymentFile(Dir() / "deployment.ini", Root(), 600, "");
  std::ofstream(Dir() / "deployment.ini", std::ios::app) << c.Setting;
  const fs::path tmpdir = Dir() / "child-tmp";
  fs::create_directories(tmpdir);
  std::optional<os::posix::UniqueFd> held;
  held.emplace(::open((Root() / kRootLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  ASSERT_TRUE(*held);
  ASSERT_EQ(::flock(held->get(), LOCK_EX | LOCK_NB), 0);

  std::vector<std::string> args = RunArgs();
  args.insert(args.end(), c.Options.begin(), c.Options.end());
  InstallChild child(args, tmpdir, Dir() / "child.out");
  if (c.Hold != Holder::Keeps) {
    // The run says that it waits before it waits.
    ASSERT_TRUE(WaitForText(Dir() / "child.out", c.Says, 30s))
        << ReadWholeFile(Dir() / "child.out");
    if (c.Hold == Holder::Releases) held.reset();
    if (c.Hold == Holder::KeepsAndTheRunIsStopped) child.Signal(SIGTERM);
  }
  const std::optional<int> status = child.WaitFor(60s);
  ASSERT_TRUE(status.has_value()) << "the run did not end";
  const std::string output = ReadWholeFile(Dir() / "child.out");
  SCOPED_TRACE("orva-install output:\n" + output);
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), c.ExitStatus);
  EXPECT_NE(output.find(c.Says), std::string::npos);
  EXPECT_EQ(ReadRunReport(Dir() / "report.json").Outcome, c.Outcome);
  const bool ran = c.Hold == Holder::Releases;
  // A run that never held the root fetched nothing and changed nothing.
  EXPECT_EQ(mirror_.RequestCount("/download/orvadll/meta.json"), ran ? 1u : 0u);
  const RootExpectation expected{{"Log.fdb", {""}},
                                 {"Main.dll", {ran ? scene.Main : kOldMain}},
                                 {"pack/entry.txt", {ran ? scene.Entry : kOldEntry}},
                                 {"Setup.exe", {std::nullopt}}};
  for (const std::string& problem : RootProblems(Root(), expected)) ADD_FAILURE() << problem;
}

INSTANTIATE_TEST_SUITE_P(Lock, RootLockWait, ::testing::ValuesIn(kLockCases),
                         [](const ::testing::TestParamInfo<LockCase>& p) {
                           return std::string(p.param.Name);
                         });

// A hang-up while a module is downloading (the SSH session that started the
// run went away) cancels the run as SIGTERM does: exit 5, a cancelled report,
// the old file kept and no temporary file left under the root or in TMPDIR.
TEST_F(LocalFaultTest, AHangUpMidDownloadEndsTheRunAsACancel) {
  const Scene scene;
  Publish(scene);
  HttpResponse stalled = HttpResponse::Text(scene.Main, "application/octet-stream");
  stalled.StallAfter = 4096;
  mirror_.Route("/files/Main.dll", stalled);
  WriteOld(Root());
  WriteDeploymentFile(Dir() / "deployment.ini", Root(), 600, "");
  const fs::path tmpdir = Dir() / "child-tmp";
  fs::create_directories(tmpdir);

  InstallChild child(RunArgs(), tmpdir, Dir() / "child.out");
  ASSERT_TRUE(mirror_.WaitForRequests("/files/Main.dll", 1, 30s));
  child.Signal(SIGHUP);
  const std::optional<int> stopped = child.WaitFor(30s);
  ASSERT_TRUE(stopped.has_value()) << "SIGHUP did not end the run";
  const std::string output = ReadWholeFile(Dir() / "child.out");
  ASSERT_TRUE(WIFEXITED(*stopped)) << "killed by signal " << WTERMSIG(*stopped) << "\n" << output;
  EXPECT_EQ(WEXITSTATUS(*stopped), 5) << output;
  EXPECT_EQ(ReadRunReport(Dir() / "report.json").Outcome, "cancelled");
  const RootExpectation expected{{"Log.fdb", {""}},
                                 {"Main.dll", {kOldMain}},
                                 {"pack/entry.txt", {kOldEntry, scene.Entry}},
                                 {"Setup.exe", {std::nullopt, scene.Setup}}};
  for (const std::string& problem : RootProblems(Root(), expected)) ADD_FAILURE() << problem;
  EXPECT_TRUE(fs::is_empty(tmpdir)) << "files left in TMPDIR";
}

// Every stop signal that reaches a run while it has the product's service
// stopped for a download (SIGHUP: the SSH session went away) ends the run as
// a cancel, and the service the run stopped runs again afterwards. Runs
// inside a private systemd.
struct StopCase {
  const char* Name;
  int Signal;
};

const StopCase kStopCases[] = {{"HangUp", SIGHUP}, {"Terminate", SIGTERM}, {"Interrupt", SIGINT}};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.Name; }

constexpr const char* kCoreUnit =
    "[Unit]\nDefaultDependencies=no\n[Service]\nExecStart=/bin/sleep infinity\n";

std::string ServiceState(const char* unit) {
  return RunCommand({"systemctl", "is-active", unit}).output;
}

class StopWithServicesStopped : public LocalFaultTest,
                                public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopWithServicesStopped, TheRunEndsAsACancelAndTheServiceRunsAgain) {
  if (!InsideSystemd()) {
    const std::string missing = SystemdNamespace::Unavailable();
    if (!missing.empty()) GTEST_SKIP() << "no private systemd: " << missing;
  }
  if (RerunCurrentTestInside({{"orva-core.service", kCoreUnit}})) return;
  ASSERT_EQ(RunCommand({"systemctl", "start", "orva-core.service"}).exitCode, 0);
  ASSERT_EQ(ServiceState("orva-core.service"), "active\n");

  const Scene scene;
  Publish(scene, "[" +
                     ModuleJson({{"name", "\"Core\""},
                                 {"description", "\"Core service\""},
                                 {"moduleType", "\"service\""},
                                 {"winservicename", "\"orva-core\""},
                                 {"checkWinService", "\"orva-core\""}}) +
                     "]");
  HttpResponse stalled = HttpResponse::Text(scene.Main, "application/octet-stream");
  stalled.StallAfter = 4096;
  mirror_.Route("/files/Main.dll", stalled);
  WriteOld(Root());
  WriteDeploymentFile(Dir() / "deployment.ini", Root(), 600, "");
  const fs::path tmpdir = Dir() / "child-tmp";
  fs::create_directories(tmpdir);

  InstallChild child(RunArgs(), tmpdir, Dir() / "child.out");
  ASSERT_TRUE(mirror_.WaitForRequests("/files/Main.dll", 1, 30s));
  // The run stops the product's services before its first download.
  EXPECT_EQ(ServiceState("orva-core.service"), "inactive\n");
  child.Signal(GetParam().Signal);
  const std::optional<int> stopped = child.WaitFor(30s);
  ASSERT_TRUE(stopped.has_value()) << "the signal did not end the run";
  const std::string output = ReadWholeFile(Dir() / "child.out");
  ASSERT_TRUE(WIFEXITED(*stopped)) << "killed by signal " << WTERMSIG(*stopped) << "\n" << output;
  EXPECT_EQ(WEXITSTATUS(*stopped), 5) << output;
  EXPECT_EQ(ReadRunReport(Dir() / "report.json").Outcome, "cancelled");
  EXPECT_EQ(ServiceState("orva-core.service"), "active\n") << output;
  const RootExpectation expected{{"Log.fdb", {""}},
                                 {"Main.dll", {kOldMain}},
                                 {"pack/entry.txt", {kOldEntry, scene.Entry}},
                                 {"Setup.exe", {std::nullopt, scene.Setup}}};
  for (const std::string& problem : RootProblems(Root(), expected)) ADD_FAILURE() << problem;
  EXPECT_TRUE(fs::is_empty(tmpdir)) << "files left in TMPDIR";
}

INSTANTIATE_TEST_SUITE_P(Stop, StopWithServicesStopped, ::testing::ValuesIn(kStopCases),
                         [](const ::testing::TestParamInfo<StopCase>& p) {
                           return std::string(p.param.Name);
                         });

// Standard output that nobody reads any more (`orva-install run | head -1`
// after head has ended): the printing stops, the run goes on to its end.
TEST_F(LocalFaultTest, AClosedStandardOutputStopsThePrintingNotTheRun) {
  const Scene scene;
  Publish(scene);
  WriteOld(Root());
  WriteDeploymentFile(Dir() / "deployment.ini", Root(), 600, "");
  const fs::path tmpdir = Dir() / "child-tmp";
  fs::create_directories(tmpdir);

  InstallChild child(RunArgs(), tmpdir, Dir() / "child.err", {}, true);
  const std::optional<int> status = child.WaitFor(60s);
  ASSERT_TRUE(status.has_value()) << "the run did not end";
  const std::string errors = ReadWholeFile(Dir() / "child.err");
  ASSERT_TRUE(WIFEXITED(*status)) << "killed by signal " << WTERMSIG(*status) << "\n" << errors;
  EXPECT_EQ(WEXITSTATUS(*status), 0) << errors;
  EXPECT_EQ(ReadRunReport(Dir() / "report.json").Outcome, "success");
  const RootExpectation expected{{"Log.fdb", {""}},
                                 {"Main.dll", {scene.Main}},
                                 {"pack/entry.txt", {scene.Entry}},
                                 {"Setup.exe", {std::nullopt}}};
  for (const std::string& problem : RootProblems(Root(), expected)) ADD_FAILURE() << problem;
}

// A server that accepts the connection and never answers: every login would
// wait for its whole time-out. A stop signal abandons the login at once.
TEST_F(LocalFaultTest, AStopEndsADatabaseCheckAgainstASilentServer) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 8), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  Publish(Scene{});
  WriteOld(Root());
  {
    std::ofstream out(Dir() / "deployment.ini");
    out << "[Install]\nRoot=" << Root().string() << "\n"
        << "[Database]\nLoginTimeout=60\nLogin1User=orva\nLogin1Password=secret\n";
  }
  fs::permissions(Dir() / "deployment.ini", fs::perms(0600));
  std::vector<std::string> args = RunArgs();
  args.erase(std::find(args.begin(), args.end(), "--no-db-check"));
  args.insert(args.end(), {"--server", "127.0.0.1," + std::to_string(ntohs(addr.sin_port)),
                           "--database", "ORVA"});
  const fs::path tmpdir = Dir() / "child-tmp";
  fs::create_directories(tmpdir);

  InstallChild child(args, tmpdir, Dir() / "child.out");
  // The login is under way once its first packet has arrived; it then waits
  // for an answer that never comes.
  pollfd connecting{listener, POLLIN, 0};
  ASSERT_EQ(::poll(&connecting, 1, 30000), 1) << "the database check never connected";
  const os::posix::UniqueFd login(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
  ASSERT_TRUE(login);
  pollfd sent{login.get(), POLLIN, 0};
  ASSERT_EQ(::poll(&sent, 1, 30000), 1) << "the database check sent nothing";
  child.Signal(SIGINT);
  const std::optional<int> stopped = child.WaitFor(10s);
  ::close(listener);
  ASSERT_TRUE(stopped.has_value()) << "SIGINT did not end a database check";
  const std::string output = ReadWholeFile(Dir() / "child.out");
  EXPECT_TRUE(WIFEXITED(*stopped) && WEXITSTATUS(*stopped) == 5) << output;
  EXPECT_EQ(ReadRunReport(Dir() / "report.json").Outcome, "cancelled");
  EXPECT_EQ(ReadWholeFile(Root() / "Main.dll"), kOldMain);
}

}  // namespace
}  // namespace orva::test
