/*
 * Runs the orva-install binary as a child that a test can watch while it runs. The constructor
 * spawns it with standard input from /dev/null, and with standard output and error sent to cli.out
 * and cli.err in the scratch folder. Out rereads the output file at any moment, and Signal passes
 * a signal on. Wait reaps the child, sets pid_ to -1 and reads both files into a ChildResult. The
 * destructor kills and reaps only while pid_ is still positive, so a child already waited for is
 * left alone.
 */
#include "tests/app/cli/cli_child.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace orva::test {
namespace {

std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

CliChild::CliChild(const std::vector<std::string>& args, const std::filesystem::path& scratch)
    : out_(scratch / "cli.out"), err_(scratch / "cli.err") {
  std::vector<std::string> argv{ORVA_INSTALL_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  // cargv points into argv's strings, so argv must stay alive and unchanged until posix_spawn has
  // run.
  for (std::string& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // posix_spawn returns an error number instead of setting errno, and it takes cargv[0] as a path
  // without searching PATH.
  const int rc = posix_spawn(&pid_, cargv[0], &actions, nullptr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
}

CliChild::~CliChild() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

std::string CliChild::Out() const { return Slurp(out_); }

void CliChild::Signal(int signal) const {
  if (pid_ > 0) ::kill(pid_, signal);
}

ChildResult CliChild::Wait() {
  int wstatus = 0;
  pid_t waited;
  do {
    waited = waitpid(pid_, &wstatus, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited < 0) throw std::runtime_error("cannot wait for orva-install");
  pid_ = -1;
  ChildResult result;
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  result.out = Slurp(out_);
  result.err = Slurp(err_);
  return result;
}

ChildResult RunOrvaInstall(const std::vector<std::string>& args,
                           const std::filesystem::path& scratch) {
  return CliChild(args, scratch).Wait();
}

}  // namespace orva::test
