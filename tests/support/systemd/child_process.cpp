/*
 * Starts a command with posix_spawnp, with standard input read from /dev/null and standard output
 * and error sharing one pipe. It then reads the pipe to its end, waits for the child and records
 * how it ended. The child's environment is extraEnv followed by the current environ.
 */
#include "tests/support/systemd/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace orva::test {

CommandResult RunCommand(const std::vector<std::string>& argv,
                         const std::vector<std::string>& extraEnv) {
  CommandResult result;
  if (argv.empty()) return result;

  // posix_spawnp takes non-const char*, so the arguments are copied into strings that outlive the
  // spawn.
  std::vector<std::string> args = argv;
  std::vector<char*> cargs;
  for (auto& a : args) cargs.push_back(a.data());
  cargs.push_back(nullptr);

  std::vector<std::string> env = extraEnv;
  std::vector<char*> cenv;
  for (auto& e : env) cenv.push_back(e.data());
  // The extra entries come before the inherited ones in the child's environment.
  for (char** e = environ; *e != nullptr; ++e) cenv.push_back(*e);
  cenv.push_back(nullptr);

  int pipeFds[2];
  // O_CLOEXEC keeps both pipe ends out of the child after exec; the dup2 actions below give it
  // fresh descriptors 1 and 2, which do not carry the flag.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
  pid_t pid = 0;
  const int r = posix_spawnp(&pid, cargs[0], &actions, nullptr, cargs.data(), cenv.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must close its write end, or read would never see end of file once the child exits.
  close(pipeFds[1]);
  if (r != 0) {
    close(pipeFds[0]);
    result.output = "cannot start " + argv[0];
    return result;
  }

  char buffer[4096];
  while (true) {
    const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.output.append(buffer, static_cast<size_t>(n));
  }
  close(pipeFds[0]);

  int status = 0;
  // Only EINTR is retried. Any other waitpid error returns the collected output with exitCode
  // still -1.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return result;
  }
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  // A child killed by SIGKILL (9) reports 137, as a shell does.
  if (WIFSIGNALED(status)) result.exitCode = 128 + WTERMSIG(status);
  return result;
}

}  // namespace orva::test
