// A private systemd for tests: systemd runs as PID 1 of its own PID and mount
// namespace, with a private /run holding the test's units, while the machine's
// files stay visible (the build tree included). Code under test runs inside
// through nsenter; the usual way is for a test binary to run itself inside.
//
// Guard against touching the machine: the namespace's boot machinery
// (sysinit.target, basic.target, the tmpfiles units, journald) is masked in the
// private /run before systemd starts, and systemd starts only an empty target
// of its own. Every unit a test writes must say DefaultDependencies=no.
// The namespaces of one build tree run one at a time (a lock file in the build
// tree), as they share the machine's cgroup tree.
//
// Typical use in a test body:
//
//   TEST_F(SystemdTest, StartsMyUnit) {
//     if (RerunCurrentTestInside({{"my.service", kMyUnitText}})) return;
//     ... assertions that talk to the service manager ...
//   }
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/systemd/child_process.h"

namespace orva::test {

struct UnitFile {
  std::string name;  // "x.service", "y.target", ...
  std::string text;
};

// Set in the environment of a process that runs inside the namespace.
inline constexpr const char* kInsideSystemdVariable = "ORVA_INSIDE_SYSTEMD";

// True in a process started inside the namespace by RunSelf.
bool InsideSystemd();

class SystemdNamespace {
 public:
  // Why a private systemd cannot run on this machine ("" when it can): it
  // needs root, systemd, unshare and nsenter.
  static std::string Unavailable();

  // Starts systemd with `units` in /run/systemd/system and waits until it
  // reports "running". Throws std::runtime_error (with systemd's log) when it
  // does not get there.
  explicit SystemdNamespace(const std::vector<UnitFile>& units);
  SystemdNamespace(const SystemdNamespace&) = delete;
  SystemdNamespace& operator=(const SystemdNamespace&) = delete;
  // Kills the namespace's PID 1, which ends every process inside.
  ~SystemdNamespace();

  // The host's process id of the namespace's systemd.
  pid_t Pid() const { return systemdPid_; }

  // Writes a unit into the namespace's /run/systemd/system and reloads.
  void AddUnit(const UnitFile& unit) const;

  // Runs a command inside, with `extraEnv` added to this process's environment.
  CommandResult Run(const std::vector<std::string>& argv,
                    const std::vector<std::string>& extraEnv = {}) const;
  CommandResult Systemctl(const std::vector<std::string>& args) const;
  // Runs this test executable inside, marked as inside, with the given filter.
  CommandResult RunSelf(const std::string& gtestFilter) const;

 private:
  void Stop();

  int lock_ = -1;        // held while this namespace lives
  std::string staging_;  // the units and systemd's log, on the host
  pid_t unsharePid_ = -1;
  pid_t systemdPid_ = -1;
};

// For use at the top of a test body. Outside the namespace: starts one with
// `units`, runs the current test inside it, reports its output and outcome as
// this test's, and gives true (the body then returns). Inside: gives false, so
// the body goes on with the real assertions.
bool RerunCurrentTestInside(const std::vector<UnitFile>& units);

// A fixture whose tests skip, saying why, where no private systemd can run.
class SystemdTest : public ::testing::Test {
 protected:
  void SetUp() override;
};

}  // namespace orva::test
