#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stop_token>
#include <thread>

#include "os/os_layer.h"
#include "os/posix/unique_fd.h"
#include "tests/os/command_line_cases.h"
#include "tests/support/sandbox.h"

namespace orva::os {
namespace {

namespace fs = std::filesystem;

// Waits until `file` has been written and closed with something in it: the
// folder is watched before the file is looked at, so a write between the two
// is not missed. False after `limit`, a bound for a probe that never writes.
bool WaitForWrittenFile(const fs::path& file, std::chrono::milliseconds limit) {
  const posix::UniqueFd watch(::inotify_init1(IN_CLOEXEC));
  if (!watch) return false;
  const auto written = [&file] {
    std::error_code ec;
    return fs::exists(file, ec) && fs::file_size(file, ec) > 0;
  };
  bool seen = ::inotify_add_watch(watch.get(), file.parent_path().c_str(), IN_CLOSE_WRITE) >= 0 &&
              written();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!seen) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ready{watch.get(), POLLIN, 0};
    if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
    alignas(inotify_event) char events[4096];
    if (::read(watch.get(), events, sizeof events) <= 0) break;
    seen = written();
  }
  return seen;
}

const std::string kProbe = ORVA_LAUNCH_PROBE;

class ProgramLaunch : public test::Sandbox {
 protected:
  int32_t Run(const std::string& params, bool wait = true, const std::string& dir = "") {
    return SystemOs().ShellExecute_AndWait("open", kProbe, params, dir, 0, wait, error_);
  }
  // Quotes a path for a Windows command line (no quotes or trailing
  // backslashes in our sandbox paths).
  static std::string Quoted(const fs::path& p) { return "\"" + p.string() + "\""; }

  std::string error_;
};

TEST_F(ProgramLaunch, ResultIsTheExitCode) {
  struct Case {
    std::string params;
    int32_t expected;
  };
  const Case cases[] = {
      {"exit 0", 0},
      {"exit 3", 3},
      {"exit 255", 255},
      {"sleep 1200 3", 3},  // ends after more than two wait slices
      {"signal 9", 128 + SIGKILL},
      {"signal 15", 128 + SIGTERM},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run(c.params), c.expected) << c.params;
  }
  EXPECT_EQ(error_, "");
}

TEST_F(ProgramLaunch, ArgumentsArriveAsTheWindowsRuntimeWouldSplitThem) {
  const fs::path out = Dir() / "args.bin";
  for (const auto& c : test::CommandLineCases()) {
    fs::remove(out);
    ASSERT_EQ(Run("args " + Quoted(out) + " " + c.line), 0) << c.line;
    std::string expected;
    for (const auto& a : c.args) expected += a + '\0';
    EXPECT_EQ(ReadFile(out), expected) << "command line: " << c.line;
  }
}

TEST_F(ProgramLaunch, RunsInTheWorkingFolderWithNoInput) {
  const fs::path folder = Dir() / "work folder";
  fs::create_directories(folder);
  ASSERT_EQ(Run("cwd " + Quoted(Dir() / "cwd.txt"), true, folder.string()), 0);
  EXPECT_EQ(fs::path(ReadFile(Dir() / "cwd.txt")), fs::canonical(folder));

  // Give this process a standard input that never ends: the program must not
  // see it.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const int savedStdin = dup(STDIN_FILENO);
  dup2(fds[0], STDIN_FILENO);
  const int32_t result = Run("stdin " + Quoted(Dir() / "stdin.txt"));
  dup2(savedStdin, STDIN_FILENO);
  close(savedStdin);
  close(fds[0]);
  close(fds[1]);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(ReadFile(Dir() / "stdin.txt"), "eof");
}

TEST_F(ProgramLaunch, ChildStartsWithOnlyStandardInputOutputAndError) {
  // Descriptors opened without close-on-exec, as a library might: a file
  // open for writing, a socket pair and a high-numbered duplicate.
  const int file = ::open((Dir() / "log.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  ASSERT_GE(file, 0);
  int sockets[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  const int high = ::fcntl(file, F_DUPFD, 200);
  ASSERT_GE(high, 200);
  const fs::path out = Dir() / "fds.txt";
  const int32_t code = Run("fds " + Quoted(out));
  for (int fd : {file, sockets[0], sockets[1], high}) ::close(fd);
  ASSERT_EQ(code, 0) << error_;
  EXPECT_EQ(ReadFile(out), "0\n1\n2\n");
}

TEST_F(ProgramLaunch, FilesThatCannotStartGiveMinusOneAndLeaveErrorAlone) {
  const fs::path notExecutable = WriteFile("plain.exe", "MZ not really\n");
  fs::permissions(notExecutable, fs::perms::owner_read | fs::perms::owner_write);
  const fs::path noInterpreter = WriteFile("script.sh", "#!/no/such/interpreter\nexit 0\n");
  fs::permissions(noInterpreter, fs::perms::owner_all);
  const fs::path noFormat = WriteFile("garbage.exe", "neither a program nor a script\n");
  fs::permissions(noFormat, fs::perms::owner_all);

  struct Case {
    const char* what;
    std::string verb;
    std::string file;
    std::string dir;
  };
  const Case cases[] = {
      {"missing file", "open", (Dir() / "missing.exe").string(), ""},
      {"not executable", "open", notExecutable.string(), ""},
      {"missing interpreter", "open", noInterpreter.string(), ""},
      {"unknown format", "open", noFormat.string(), ""},
      {"a folder", "open", Dir().string(), ""},
      {"missing working folder", "open", kProbe, (Dir() / "no such folder").string()},
      {"another verb", "print", kProbe, ""},
      {"no file name", "open", "", ""},
  };
  for (const auto& c : cases) {
    std::string error = "left as it was";
    EXPECT_EQ(SystemOs().ShellExecute_AndWait(c.verb, c.file, "exit 0", c.dir, 0, true, error), -1)
        << c.what;
    EXPECT_EQ(error, "left as it was") << c.what;
  }
}

TEST_F(ProgramLaunch, NoWaitGivesStillActiveAndLeavesNoZombie) {
  const fs::path pidFile = Dir() / "pid.txt";
  ASSERT_EQ(Run("pid " + Quoted(pidFile) + " 300", false), STILL_ACTIVE);
  EXPECT_EQ(error_, "");

  // The program runs on without us and, once it ends, is reaped: its /proc
  // entry disappears instead of staying behind as a zombie.
  pid_t pid = 0;
  for (int i = 0; i < 500 && pid == 0; ++i) {
    pid = static_cast<pid_t>(std::atoi(ReadFile(pidFile).c_str()));
    if (pid == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_GT(pid, 0) << "the program did not start";
  const fs::path entry = fs::path("/proc") / std::to_string(pid);
  for (int i = 0; i < 1000 && fs::exists(entry); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(fs::exists(entry)) << "process " << pid << " was not reaped";
}

// A stop ends the wait, not the program: it runs on and is still reaped.
TEST_F(ProgramLaunch, StopEndsTheWaitAndLeavesTheProgramRunning) {
  const fs::path pidFile = Dir() / "pid.txt";
  std::stop_source stop;
  std::jthread stopper([&stop, &pidFile] {
    EXPECT_TRUE(WaitForWrittenFile(pidFile, std::chrono::seconds(30)));
    stop.request_stop();
  });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(SystemOs().ShellExecute_AndWait("open", kProbe, "pid " + Quoted(pidFile) + " 60000", "",
                                            0, true, error_, stop.get_token()),
            STILL_ACTIVE);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  EXPECT_EQ(error_, "");
  const pid_t pid = static_cast<pid_t>(std::atoi(ReadFile(pidFile).c_str()));
  ASSERT_GT(pid, 0);
  EXPECT_EQ(::kill(pid, 0), 0) << "the program was ended with the wait";
  ::kill(pid, SIGKILL);
  const fs::path entry = fs::path("/proc") / std::to_string(pid);
  for (int i = 0; i < 1000 && fs::exists(entry); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(fs::exists(entry)) << "process " << pid << " was not reaped";
}

// A captured program's output and error go to a file, of which the caller
// gets at most a head and a tail; a program left running by a stop has given
// what it wrote so far.
TEST_F(ProgramLaunch, CapturedOutputIsBoundedAndNeedsNoWaitForItsEnd) {
  struct Case {
    const char* name;
    int bytes;
    int sleepMs;
    bool stop;
  };
  const Case cases[] = {
      {"short", 0, 0, false}, {"long", 200000, 0, false}, {"left running", 0, 60000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path pidFile = Dir() / (std::string(c.name) + ".pid");
    std::stop_source stop;
    std::jthread stopper([&stop, &pidFile, &c] {
      if (!c.stop) return;
      EXPECT_TRUE(WaitForWrittenFile(pidFile, std::chrono::seconds(30)));
      stop.request_stop();
    });
    TProgramOutput output;
    const int32_t code = SystemOs().ShellExecute_Captured(
        "open", kProbe,
        "say " + std::to_string(c.bytes) + " " + std::to_string(c.sleepMs) + " " + Quoted(pidFile),
        "", 0, error_, output, stop.get_token());
    EXPECT_EQ(error_, "");
    EXPECT_EQ(code, c.stop ? STILL_ACTIVE : 0);
    EXPECT_TRUE(output.Text.starts_with("out: hello\nerr: hello\n")) << output.Text.substr(0, 80);
    if (c.bytes == 0) EXPECT_EQ(output.Text, "out: hello\nerr: hello\n");
    if (c.bytes > 0) {
      const size_t written = 22 + 200000;
      EXPECT_NE(output.Text.find("\n[" + std::to_string(written - 2 * kProgramOutputPart) +
                                 " bytes left out]\n"),
                std::string::npos);
      EXPECT_LT(output.Text.size(), 2 * kProgramOutputPart + 40);
      EXPECT_TRUE(output.Text.ends_with(std::string(99, 'x') + "\n"));
    }
    if (c.stop) ::kill(static_cast<pid_t>(std::atoi(ReadFile(pidFile).c_str())), SIGKILL);
  }
}

// When the exit status cannot be collected (children reaped automatically),
// the failure during the wait is reported, not taken for an exit code.
TEST_F(ProgramLaunch, FailureDuringTheWaitIsReported) {
  struct sigaction ignore {};
  struct sigaction saved {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGCHLD, &ignore, &saved);
  const int32_t result = Run("exit 4");
  sigaction(SIGCHLD, &saved, nullptr);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(error_, "EXCEPTION: Problem shell executing " + kProbe);
}

}  // namespace
}  // namespace orva::os
