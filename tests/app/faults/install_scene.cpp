/*
 * Implements the helpers shared by the end-to-end tests of `orva-install run`: fill bytes, a
 * deployment file, a check of an install root, a reader for the run report, a spawned installer
 * child and a wait for text in its output. RootProblems first checks each expected path's content
 * against its allowed versions, then adds every file FilesUnder finds that the expectation does
 * not name. ReadRunReport checks the schema before parsing, so any malformed report ends in one
 * std::runtime_error. InstallChild holds one child pid: a successful Wait or WaitFor reaps it and
 * sets pid_ to -1, so the destructor kills and reaps only a child not yet reaped.
 */
#include "tests/app/faults/install_scene.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "installer/install_manager.h"
#include "json/json_reader.h"
#include "json/json_value.h"
#include "os/posix/unique_fd.h"
#include "tests/support/json_schema_check.h"

// The child's environment is built from this process's environment, read through this POSIX
// global.
extern char** environ;

namespace orva::test {

namespace fs = std::filesystem;

// Appends numbered lines "tag N\n" until at least `size` bytes exist, then cuts to exactly `size`:
// size 12 with tag "ab" gives "ab 0\nab 1\nab". The line numbers make every line distinct, so a
// misplaced offset or a truncation shows up as different bytes.
std::string PatternBytes(size_t size, const std::string& tag) {
  std::string out;
  out.reserve(size + 32);
  for (size_t line = 0; out.size() < size; ++line) out += tag + " " + std::to_string(line) + "\n";
  out.resize(size);
  return out;
}

void WriteDeploymentFile(const fs::path& file, const fs::path& root, long lowSpeedTimeSeconds,
                         const std::string& caFile) {
  std::ofstream out(file, std::ios::binary);
  out << "[Install]\nRoot=" << root.string() << "\n"
      << "[Network]\nConnectTimeout=10\nLowSpeedTime=" << lowSpeedTimeSeconds
      << "\n"
      // The default number of retries, with short waits between them.
      << "Retries=3\nRetryDelayMax=1\n";
  // An empty caFile writes no CAFile key at all.
  if (!caFile.empty()) out << "CAFile=" << caFile << "\n";
  // Checked once after all writes, so a failed open or a failed write both throw here.
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::string ReadWholeFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

namespace {

// Paths are relative, use "/" and are sorted, so they match RootExpectation keys and the problem
// list comes out in a stable order.
std::vector<std::string> FilesUnder(const fs::path& root) {
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // The root's run lock and its record of installed modules stay once
    // made; neither is an installed file.
    if (!entry.is_directory() && entry.path().filename() != kRootLockName &&
        entry.path().filename() != record::kRecordFileName)
      files.push_back(fs::relative(entry.path(), root).generic_string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Names the matching version by its index, or gives the size of content that matches none: with
// allowed {old, new} and the new content present, this yields "version #1".
std::string Describe(const std::optional<std::string>& version, const Versions& allowed) {
  if (!version) return "absent";
  for (size_t i = 0; i < allowed.size(); ++i) {
    if (allowed[i] == version) return "version #" + std::to_string(i);
  }
  return std::to_string(version->size()) + " bytes matching no version";
}

}  // namespace

std::vector<std::string> UnexpectedFiles(const fs::path& root, const RootExpectation& expected) {
  std::vector<std::string> extra;
  for (const std::string& name : FilesUnder(root)) {
    if (!expected.contains(name)) extra.push_back(name);
  }
  return extra;
}

std::vector<std::string> RootProblems(const fs::path& root, const RootExpectation& expected) {
  std::vector<std::string> problems;
  for (const auto& [name, allowed] : expected) {
    const fs::path path = root / name;
    std::optional<std::string> actual;
    // A missing file stays nullopt, which matches only a nullopt entry in `allowed`, so a file
    // that may be absent lists std::nullopt among its versions.
    if (fs::exists(path)) actual = ReadWholeFile(path);
    if (std::find(allowed.begin(), allowed.end(), actual) == allowed.end())
      problems.push_back(name + ": " + Describe(actual, allowed));
  }
  for (const std::string& name : UnexpectedFiles(root, expected))
    problems.push_back(name + ": not expected under the root");
  return problems;
}

const ReportRow* RunReport::Row(const std::string& description) const {
  for (const ReportRow& row : Rows) {
    // rfind at position 0 is a prefix test; when several rows share the prefix, the first one in
    // report order is returned.
    if (row.Description.rfind(description, 0) == 0) return &row;
  }
  return nullptr;
}

RunReport ReadRunReport(const fs::path& file) {
  if (!fs::exists(file)) throw std::runtime_error("no report at " + file.string());
  const std::string text = ReadWholeFile(file);
  // The schema check runs before any member is read, so the lookups below only need to guard
  // against absent members.
  if (const std::string problems =
          SchemaProblems("run-report.schema.json", text, file.parent_path());
      !problems.empty())
    throw std::runtime_error("the report does not match its schema:\n" + problems);
  const json::Value doc = json::Parse(text);
  const json::Value* outcome = doc.Find("outcome");
  const json::Value* rows = doc.Find("rows");
  const json::Value* errors = doc.Find("errors");
  if (!outcome || !rows || !errors) throw std::runtime_error("report lacks a member");
  RunReport report;
  report.Outcome = outcome->Text();
  for (const json::Value& row : rows->Elements()) {
    ReportRow r;
    if (const json::Value* d = row.Find("description")) r.Description = d->Text();
    // Status stays nullopt unless it is a JSON number; Retries keeps its default of 0 under the
    // same rule.
    if (const json::Value* s = row.Find("status"); s && s->GetKind() == json::Kind::Number)
      r.Status = std::stoi(s->Text());
    if (const json::Value* n = row.Find("retries"); n && n->GetKind() == json::Kind::Number)
      r.Retries = std::stoi(n->Text());
    report.Rows.push_back(r);
  }
  for (const json::Value& e : errors->Elements()) report.Errors.push_back(e.Text());
  return report;
}

InstallChild::InstallChild(const std::vector<std::string>& args, const fs::path& tmpdir,
                           const fs::path& output, const std::vector<std::string>& wrapper,
                           bool closedStdout) {
  // The wrapper comes first, then the binary, then `args`; cargv points into these strings, so
  // `argv` must outlive posix_spawn.
  std::vector<std::string> argv = wrapper;
  argv.push_back(ORVA_INSTALL_BIN);
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  for (std::string& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  std::vector<std::string> env{"TMPDIR=" + tmpdir.string()};
  // Any TMPDIR inherited from this process is dropped, so the child sees only the one added above.
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string_view(*e).rfind("TMPDIR=", 0) != 0) env.emplace_back(*e);
  }
  std::vector<char*> cenv;
  for (std::string& e : env) cenv.push_back(e.data());
  cenv.push_back(nullptr);

  int pipeEnds[2] = {-1, -1};
  // The reading end is closed before the child starts: its first write of
  // standard output meets a pipe nobody reads.
  if (closedStdout && (::pipe2(pipeEnds, O_CLOEXEC) != 0 || ::close(pipeEnds[0]) != 0))
    throw std::runtime_error("cannot make a pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (closedStdout) {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // dup2 puts the write end on standard output without close-on-exec, while the original pipe
    // descriptor closes at exec.
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Standard error shares standard output's open file, so both streams interleave in `output` in
    // the order they are written.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  }
  // As from a shell: SIGPIPE at its default, whatever this process ignores.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  // posix_spawn does not search PATH, so cargv[0], whether the wrapper or ORVA_INSTALL_BIN, must
  // be a usable path.
  const int rc = posix_spawn(&pid_, cargv[0], &actions, &attributes, cargv.data(), cenv.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // Once the parent closes its write end, no process reads the pipe and only the child holds a
  // writer.
  if (closedStdout) ::close(pipeEnds[1]);
  if (rc != 0) throw std::runtime_error("cannot start orva-install");
}

InstallChild::~InstallChild() {
  if (pid_ > 0) {
    Signal(SIGKILL);
    Wait();
  }
}

void InstallChild::Signal(int signal) const { ::kill(pid_, signal); }

int InstallChild::Wait() {
  int status = 0;
  // Interrupted waits are retried; any other failure ends the loop with `status` still 0.
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  return status;
}

// Polls every 20 ms with WNOHANG, where waitpid returns 0 while the child runs; on timeout pid_
// stays set, so the destructor still kills the child.
std::optional<int> InstallChild::WaitFor(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      pid_ = -1;
      return status;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

size_t CountOccurrences(const std::string& text, const std::string& needle) {
  size_t count = 0;
  // Each search resumes one byte past the last match, so overlapping matches count: "aa" occurs 3
  // times in "aaaa".
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
    ++count;
  return count;
}

bool WaitForText(const fs::path& file, const std::string& text, std::chrono::milliseconds limit) {
  const os::posix::UniqueFd watch(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  if (!watch) throw std::runtime_error("cannot watch " + file.string());
  // The folder, not the file: the file may not exist yet.
  if (::inotify_add_watch(watch.get(), file.parent_path().c_str(),
                          IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE) < 0)
    throw std::runtime_error("cannot watch " + file.parent_path().string());
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Read after the watch exists, so no write between the two is missed.
    if (fs::exists(file) && ReadWholeFile(file).find(text) != std::string::npos) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd ready{watch.get(), POLLIN, 0};
    // Poll sleeps until a change or the time left; EINTR just restarts the loop and the file is
    // read again.
    if (::poll(&ready, 1, static_cast<int>(left.count())) < 0 && errno != EINTR)
      throw std::runtime_error("cannot wait for changes to " + file.string());
    char events[4096];
    // Draining the nonblocking queue keeps stale events from waking the next poll; the events
    // themselves are ignored because the file is reread each time.
    while (::read(watch.get(), events, sizeof events) > 0) {
    }
  }
}

}  // namespace orva::test
