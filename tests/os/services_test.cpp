/*
 * Runs the systemd-backed IOperatingSystem from SystemOs() against the units in kUnits. Each test
 * returns at once when RerunCurrentTestInside(kUnits) returns true, so its checks run only where
 * that call returns false. The tests cover service lists, case-blind name matching, start and stop
 * results, and waits that are bounded or ended by a stop token. States are read back through
 * systemctl, and ServiceWaitBound is checked on its own numbers.
 */
#include <algorithm>
#include <chrono>
#include <stop_token>
#include <thread>

#include "os/os_layer.h"
#include "os/posix/systemd_services.h"
#include "tests/support/systemd/systemd_namespace.h"

namespace orva::os {
namespace {

using test::RerunCurrentTestInside;
using test::UnitFile;

std::string Service(const std::string& body) {
  // DefaultDependencies=no keeps the units free of implicit dependencies. StartLimitIntervalSec=0
  // turns off start rate limiting, so repeated starts and the restarts of orva-never are never
  // refused for coming too often.
  return "[Unit]\nDefaultDependencies=no\nStartLimitIntervalSec=0\n[Service]\n" + body;
}

// MixedCase tests case-blind matching, orva-slow takes a second to start, orva-running starts at
// once and orva-fails fails its pre-step. orva-other is a target, which no service call should
// reach.
const std::vector<UnitFile> kUnits = {
    {"MixedCase.service", Service("ExecStart=/bin/sleep infinity\n")},
    {"orva-slow.service", Service("ExecStartPre=/bin/sleep 1\nExecStart=/bin/sleep infinity\n")},
    {"orva-running.service", Service("ExecStart=/bin/sleep infinity\n")},
    {"orva-fails.service", Service("ExecStartPre=/bin/false\nExecStart=/bin/sleep infinity\n")},
    // Its start times out after a second and it is restarted at once, again
    // and again: it never settles.
    {"orva-never.service", Service("TimeoutStartSec=1\nRestart=always\nRestartSec=100ms\n"
                                   "ExecStartPre=/bin/sleep 30\nExecStart=/bin/sleep infinity\n")},
    // Its start would be waited for five minutes.
    {"orva-hang.service", Service("TimeoutStartSec=infinity\nExecStartPre=/bin/sleep 600\n"
                                  "ExecStart=/bin/sleep infinity\n")},
    {"orva-other.target", "[Unit]\nDefaultDependencies=no\n"},
};

// The unit's state as systemctl reports it.
std::string ActiveState(const std::string& unit) {
  std::string state = test::RunCommand({"systemctl", "is-active", unit}).output;
  while (!state.empty() && state.back() == '\n') state.pop_back();
  return state;
}

// For failure messages: what systemd says about the unit.
std::string Status(const std::string& unit) {
  return test::RunCommand({"systemctl", "status", "--no-pager", "--full", unit}).output;
}

bool Contains(const std::vector<std::string>& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

class Services : public test::SystemdTest {
 protected:
  IOperatingSystem& os_ = SystemOs();
};

TEST_F(Services, ListsServicesOnlyInLowerCase) {
  if (RerunCurrentTestInside(kUnits)) return;
  // A running service is needed so the active list has a known member.
  ASSERT_TRUE(os_.ServiceStart("", "orva-running")) << Status("orva-running.service");

  // Seeded with an entry to show that ServiceGetList appends to the list.
  std::vector<std::string> all{"kept"};
  ASSERT_TRUE(os_.ServiceGetList("", SERVICE_WIN32, SERVICE_STATE_ALL, all));
  EXPECT_EQ(all.front(), "kept");  // appended, not replaced
  // Names are listed lower-cased, so MixedCase.service appears only as mixedcase.
  for (const char* name : {"mixedcase", "orva-slow", "orva-running", "orva-fails", "orva-never"})
    EXPECT_TRUE(Contains(all, name)) << name;
  EXPECT_FALSE(Contains(all, "MixedCase"));
  EXPECT_FALSE(Contains(all, "orva-other"));  // a target, not a service
  EXPECT_FALSE(Contains(all, "orva-test"));

  std::vector<std::string> active;
  std::vector<std::string> inactive;
  ASSERT_TRUE(os_.ServiceGetList("", SERVICE_WIN32, SERVICE_ACTIVE, active));
  ASSERT_TRUE(os_.ServiceGetList("", SERVICE_WIN32, SERVICE_INACTIVE, inactive));
  EXPECT_TRUE(Contains(active, "orva-running"));
  EXPECT_FALSE(Contains(inactive, "orva-running"));
  EXPECT_TRUE(Contains(inactive, "orva-slow"));  // installed as a file, never loaded
  EXPECT_FALSE(Contains(active, "orva-slow"));

  std::vector<std::string> drivers;
  // A service type other than SERVICE_WIN32 still returns true but lists nothing.
  EXPECT_TRUE(os_.ServiceGetList("", 0x0B, SERVICE_STATE_ALL, drivers));
  EXPECT_TRUE(drivers.empty());

  std::vector<std::string> remote{"kept"};
  // Another machine is refused, and the list is left as it was.
  EXPECT_FALSE(os_.ServiceGetList("othermachine", SERVICE_WIN32, SERVICE_STATE_ALL, remote));
  EXPECT_EQ(remote, std::vector<std::string>{"kept"});
}

TEST_F(Services, InstalledMatchesAnyCaseAndOnlyServices) {
  if (RerunCurrentTestInside(kUnits)) return;
  for (const char* name : {"MixedCase", "mixedcase", "MIXEDCASE", "orva-slow"})
    EXPECT_TRUE(os_.ServiceInstalled(name)) << name;
  // A target, a prefix such as mixed, and the empty name all give false.
  for (const char* name : {"orva-other", "orva-test", "orva-missing", "mixed", ""})
    EXPECT_FALSE(os_.ServiceInstalled(name)) << name;
}

TEST_F(Services, StartWaitsForASlowStartAndStopWaitsForTheEnd) {
  if (RerunCurrentTestInside(kUnits)) return;
  ASSERT_EQ(ActiveState("orva-slow.service"), "inactive");
  EXPECT_TRUE(os_.ServiceStart("", "orva-slow"));
  // Still starting (its first second) unless the start was waited for.
  EXPECT_EQ(ActiveState("orva-slow.service"), "active");

  EXPECT_TRUE(os_.ServiceStop("", "orva-slow"));
  EXPECT_EQ(ActiveState("orva-slow.service"), "inactive");

  // A name in another case reaches the same unit.
  EXPECT_TRUE(os_.ServiceStart("", "MIXEDCASE"));
  EXPECT_EQ(ActiveState("MixedCase.service"), "active");
  EXPECT_TRUE(os_.ServiceStop("", "mixedcase"));
  EXPECT_EQ(ActiveState("MixedCase.service"), "inactive");
}

TEST_F(Services, AlreadyRunningAlreadyStoppedFailedAndMissing) {
  if (RerunCurrentTestInside(kUnits)) return;
  // Stopping a stopped service succeeds; starting a running one does not.
  EXPECT_TRUE(os_.ServiceStop("", "orva-running"));
  ASSERT_TRUE(os_.ServiceStart("", "orva-running"));
  // A second start of a running service reports false, though the service stays active.
  EXPECT_FALSE(os_.ServiceStart("", "orva-running"));
  EXPECT_EQ(ActiveState("orva-running.service"), "active");

  EXPECT_FALSE(os_.ServiceStart("", "orva-fails"));
  EXPECT_EQ(ActiveState("orva-fails.service"), "failed");
  EXPECT_TRUE(os_.ServiceStop("", "orva-fails"));  // a failed service is stopped

  EXPECT_FALSE(os_.ServiceStart("", "orva-missing"));
  EXPECT_FALSE(os_.ServiceStop("", "orva-missing"));
  // The start on othermachine fails even though orva-slow exists locally.
  EXPECT_FALSE(os_.ServiceStart("othermachine", "orva-slow"));
  EXPECT_FALSE(os_.ServiceStart("", "orva-other"));  // the target is no service
}

TEST_F(Services, InvalidNamesAreServicesThatDoNotExist) {
  if (RerunCurrentTestInside(kUnits)) return;
  // Each name is handled by all three calls as a service that does not exist. The names are empty,
  // spaced, slashed, template-like with '@', 8-bit, line-broken and over-long.
  for (const std::string& name :
       {std::string(), std::string("two words"), std::string("a/b"), std::string("tmpl@"),
        std::string("@inst"), std::string("caf\xC3\xA9"), std::string("bad\nname"),
        std::string(300, 'x')}) {
    EXPECT_FALSE(os_.ServiceStart("", name)) << name;
    EXPECT_FALSE(os_.ServiceStop("", name)) << name;
    EXPECT_FALSE(os_.ServiceInstalled(name)) << name;
  }
}

TEST_F(Services, WaitForAUnitThatNeverSettlesIsBounded) {
  if (RerunCurrentTestInside(kUnits)) return;
  // orva-never times out after a second and restarts 100 ms later without end. The start is
  // therefore reported as failed while the unit is still activating.
  EXPECT_FALSE(os_.ServiceStart("", "orva-never"));
  // The start gave up while the unit was still trying, not because it ended.
  EXPECT_EQ(ActiveState("orva-never.service"), "activating");
  // A stop succeeds on a unit that is still activating.
  EXPECT_TRUE(os_.ServiceStop("", "orva-never"));
}

TEST_F(Services, AStopEndsTheWaitForAStart) {
  if (RerunCurrentTestInside(kUnits)) return;
  std::stop_source stop;
  // The stop is requested after 300 ms, long before the 600-second ExecStartPre of orva-hang,
  // which has no start timeout.
  std::jthread stopper([&stop] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop.request_stop();
  });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(os_.ServiceStart("", "orva-hang", stop.get_token()));
  // 30 seconds is only a generous bound on a wait that the stop ended.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  // Only the wait ended: the service manager goes on with the start.
  EXPECT_EQ(ActiveState("orva-hang.service"), "activating");
  EXPECT_TRUE(os_.ServiceStop("", "orva-hang"));
}

TEST(ServiceWaitBound, UnitTimeoutPlusMarginOrADefault) {
  using std::chrono::milliseconds;
  // The argument divided by 1000, plus 5000, gives the bound in ms: 1000000 gives 6000 and
  // 90000000 gives 95000. 0 and UINT64_MAX, systemd's infinity, both get the 300000 ms default.
  EXPECT_EQ(posix::ServiceWaitBound(1000000), milliseconds(6000));
  EXPECT_EQ(posix::ServiceWaitBound(90000000), milliseconds(95000));
  EXPECT_EQ(posix::ServiceWaitBound(0), milliseconds(300000));
  EXPECT_EQ(posix::ServiceWaitBound(UINT64_MAX), milliseconds(300000));
}

}  // namespace
}  // namespace orva::os
