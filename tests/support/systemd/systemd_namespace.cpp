/*
 * Starts a private systemd as PID 1 of new PID, mount and UTS namespaces and lets tests run
 * commands inside it. The constructor takes a lock file and writes the units to a staging folder.
 * It then forks unshare running a shell launcher that mounts a private /run, masks boot units,
 * copies the units in and execs systemd. It finds systemd's host PID among unshare's children and
 * polls systemctl until the manager reports running or degraded. Run, Systemctl and RunSelf go
 * through nsenter into that PID's namespaces. Stop, called by the destructor and on a failed
 * start, kills systemd, reaps unshare, removes the staging folder and releases the lock.
 */
#include "tests/support/systemd/systemd_namespace.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace orva::test {

namespace {

namespace fs = std::filesystem;

constexpr const char* kSystemd = "/lib/systemd/systemd";

// Run as PID 1 of the new namespace, with the staging folder as $1. Mounts the
// private /run, masks everything that would act on the machine at boot, puts
// the units in place and becomes systemd.
constexpr const char* kLauncher = R"(set -e
mount -t tmpfs tmpfs /run
mkdir -p /run/systemd/system
for unit in sysinit.target basic.target local-fs.target sockets.target timers.target \
    systemd-tmpfiles-setup.service systemd-tmpfiles-setup-dev.service \
    systemd-tmpfiles-setup-dev-early.service systemd-tmpfiles-clean.service \
    systemd-tmpfiles-clean.timer tmp.mount systemd-journald.service \
    systemd-journald.socket systemd-journald-dev-log.socket systemd-journald-audit.socket; do
  ln -sf /dev/null /run/systemd/system/$unit
done
printf '[Unit]\nDescription=ORVA test target\n' > /run/systemd/system/orva-test.target
for unit in "$1"/units/*; do
  if [ -e "$unit" ]; then cp "$unit" /run/systemd/system/; fi
done
exec /lib/systemd/systemd --system --unit=orva-test.target </dev/null >"$1/systemd.log" 2>&1
)";

bool IsExecutable(const char* path) { return access(path, X_OK) == 0; }

// Gives the full path of the first executable match, or "" when there is none; an empty PATH entry
// is checked as "/name".
std::string FindInPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/sbin:/usr/bin:/sbin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const std::string candidate = dir + "/" + name;
    if (IsExecutable(candidate.c_str())) return candidate;
  }
  return "";
}

// A missing or empty file reads as an empty string, which the PID polling in the constructor
// relies on while unshare has no child yet.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string SelfExecutable() {
  std::error_code ec;
  return fs::read_symlink("/proc/self/exe", ec).string();
}

}  // namespace

bool InsideSystemd() { return std::getenv(kInsideSystemdVariable) != nullptr; }

std::string SystemdNamespace::Unavailable() {
  if (geteuid() != 0) return "a private systemd needs root; not running as root";
  if (!IsExecutable(kSystemd)) return std::string("no systemd binary at ") + kSystemd;
  if (FindInPath("unshare").empty()) return "no unshare in PATH";
  if (FindInPath("nsenter").empty()) return "no nsenter in PATH";
  return "";
}

SystemdNamespace::SystemdNamespace(const std::vector<UnitFile>& units) {
  // Private systemds share the machine's cgroup tree (their units' cgroups
  // are named after the units), so two at once could act on each other's
  // processes: one at a time per build tree.
  lock_ = open(ORVA_SYSTEMD_LOCK_FILE, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock_ < 0) throw std::runtime_error("cannot open " + std::string(ORVA_SYSTEMD_LOCK_FILE));
  // Blocks until no other namespace of this build tree holds the lock; a wait interrupted by a
  // signal is simply retried.
  while (flock(lock_, LOCK_EX) != 0 && errno == EINTR) {
  }
  std::string base = (fs::temp_directory_path() / "orva-systemd-XXXXXX").string();
  if (mkdtemp(base.data()) == nullptr) throw std::runtime_error("cannot create staging folder");
  staging_ = base;
  fs::create_directories(fs::path(staging_) / "units");
  for (const auto& unit : units) {
    std::ofstream(fs::path(staging_) / "units" / unit.name, std::ios::binary) << unit.text;
  }

  const std::string unshare = FindInPath("unshare");
  // --fork makes unshare's child PID 1 of the new PID namespace, and --kill-child=SIGKILL kills
  // that child if unshare dies. The shell gets "orva-systemd" as $0 and staging_ as $1, the folder
  // the launcher reads units from and logs into.
  std::vector<std::string> args = {unshare,         "--fork",  "--pid",
                                   "--mount",       "--uts",   "--mount-proc",
                                   "--propagation", "private", "--kill-child=SIGKILL",
                                   "/bin/sh",       "-c",      kLauncher,
                                   "orva-systemd",  staging_};
  // The pointers refer to args, which the child inherits through fork, so they stay valid up to
  // execv.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string log = staging_ + "/unshare.log";

  unsharePid_ = fork();
  if (unsharePid_ < 0) throw std::runtime_error("cannot fork");
  if (unsharePid_ == 0) {
    // Should this test process die, the namespace goes with it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Opened after fork so that only the child writes unshare.log; if the open fails, output goes
    // to the test's own descriptors.
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out >= 0) {
      dup2(out, STDOUT_FILENO);
      dup2(out, STDERR_FILENO);
    }
    execv(argv[0], argv.data());
    // Reached only when execv fails; _exit keeps the child copy from running the test process's
    // exit handlers or flushing its stream buffers.
    _exit(127);
  }

  // unshare's only child is the namespace's PID 1.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // This file lists the PIDs of the thread's children; "4312 " parses to 4312. It is empty until
  // unshare has forked, leaving systemdPid_ at -1.
  const std::string children =
      "/proc/" + std::to_string(unsharePid_) + "/task/" + std::to_string(unsharePid_) + "/children";
  // Both polling loops share one 30 second deadline.
  while (systemdPid_ <= 0 && std::chrono::steady_clock::now() < deadline) {
    std::istringstream(ReadText(children)) >> systemdPid_;
    if (systemdPid_ <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  std::string state;
  while (systemdPid_ > 0 && std::chrono::steady_clock::now() < deadline) {
    state = Systemctl({"is-system-running"}).output;
    // A "degraded" state, which systemd reports when some unit has failed, is accepted as well as
    // "running".
    if (state.starts_with("running") || state.starts_with("degraded")) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // The logs are read before Stop, which deletes the staging folder that holds them.
  const std::string logs =
      ReadText(fs::path(staging_) / "unshare.log") + ReadText(fs::path(staging_) / "systemd.log");
  Stop();
  throw std::runtime_error("private systemd did not start (last state: " + state + ")\n" + logs);
}

SystemdNamespace::~SystemdNamespace() { Stop(); }

void SystemdNamespace::Stop() {
  // Killing the namespace's PID 1 ends every process inside, after which unshare exits; unshare is
  // killed directly only when systemd was never found.
  if (systemdPid_ > 0) kill(systemdPid_, SIGKILL);
  if (unsharePid_ > 0) {
    if (systemdPid_ <= 0) kill(unsharePid_, SIGKILL);
    int status = 0;
    while (waitpid(unsharePid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  systemdPid_ = -1;
  unsharePid_ = -1;
  // After these resets, a second Stop call does nothing.
  if (!staging_.empty()) {
    std::error_code ec;
    fs::remove_all(staging_, ec);
    staging_.clear();
  }
  if (lock_ >= 0) {
    close(lock_);  // releases the lock
    lock_ = -1;
  }
}

void SystemdNamespace::AddUnit(const UnitFile& unit) const {
  // The namespace's private /run, seen from the host through its root.
  const fs::path folder =
      fs::path("/proc") / std::to_string(systemdPid_) / "root/run/systemd/system";
  std::ofstream(folder / unit.name, std::ios::binary) << unit.text;
  // The reload makes the running systemd read the unit file just written.
  Systemctl({"daemon-reload"});
}

CommandResult SystemdNamespace::Run(const std::vector<std::string>& argv,
                                    const std::vector<std::string>& extraEnv) const {
  // -m and -p enter systemd's mount and PID namespaces, so the command sees the private /run and
  // talks to the private manager.
  std::vector<std::string> command = {"nsenter", "-t", std::to_string(systemdPid_),
                                      "-m",      "-p", "--"};
  command.insert(command.end(), argv.begin(), argv.end());
  return RunCommand(command, extraEnv);
}

CommandResult SystemdNamespace::Systemctl(const std::vector<std::string>& args) const {
  std::vector<std::string> command = {"systemctl"};
  command.insert(command.end(), args.begin(), args.end());
  return Run(command);
}

CommandResult SystemdNamespace::RunSelf(const std::string& gtestFilter) const {
  // The marker variable makes InsideSystemd true in the child, so its call to
  // RerunCurrentTestInside returns false and the real test body runs.
  return Run({SelfExecutable(), "--gtest_filter=" + gtestFilter},
             {std::string(kInsideSystemdVariable) + "=1"});
}

bool RerunCurrentTestInside(const std::vector<UnitFile>& units) {
  if (InsideSystemd()) return false;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = std::string(info->test_suite_name()) + "." + info->name();
  // The namespace lives only for this scope; its destructor stops systemd after the inner run,
  // whatever the expectations below find.
  const SystemdNamespace systemd(units);
  const CommandResult inside = systemd.RunSelf(name);
  std::cout << "---- " << name << " inside a private systemd ----\n"
            << inside.output << "---- end of inside run ----" << std::endl;
  EXPECT_EQ(inside.exitCode, 0) << "the test failed inside the namespace";
  // A filter that matched nothing, or a skip, would also exit with 0.
  EXPECT_NE(inside.output.find("[  PASSED  ] 1 test."), std::string::npos)
      << "the test did not run to success inside the namespace";
  EXPECT_EQ(inside.output.find("[  SKIPPED ]"), std::string::npos)
      << "the test skipped inside the namespace";
  return true;
}

void SystemdTest::SetUp() {
  // Inside the namespace no check is made, since the outer run has already passed it.
  if (InsideSystemd()) return;
  const std::string why = SystemdNamespace::Unavailable();
  if (!why.empty()) GTEST_SKIP() << why;
}

}  // namespace orva::test
