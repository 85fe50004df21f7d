// Service control against Wine's service control manager, with a test
// service that reports pending states the way a product module's does.

#include <algorithm>
#include <string>
#include <vector>

#include "core/ascii.h"
#include "os/win32/handles.h"
#include "os/win32/wide_text.h"
#include "os/win32/win32_os.h"
#include "tests/win32/win_sandbox.h"

namespace orva::test {
namespace {

using namespace std::chrono_literals;
using os::win32::ServiceHandle;
using os::win32::Widen;
using os::win32::Win32Os;

// The state the service control manager reports right now, 0 when the
// service cannot be queried.
DWORD CurrentState(const std::string& name) {
  const ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  const ServiceHandle service(
      OpenServiceW(manager.get(), Widen(name).c_str(), SERVICE_QUERY_STATUS));
  SERVICE_STATUS status{};
  if (!service || !QueryServiceStatus(service.get(), &status)) return 0;
  return status.dwCurrentState;
}

// Registers the test service under a mixed-case name of its own, through the
// installer's own launch path, and removes it afterwards.
class ServiceTest : public WinSandbox {
 protected:
  void TearDown() override {
    Remove();
    WinSandbox::TearDown();
  }

  // Installs the service in `mode` (see the test service) and returns its name.
  const std::string& Install(const std::string& mode) {
    // Process ids come round again, and an aborted run leaves its service
    // behind: the clock keeps names apart.
    name_ = "OrvaSvc" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
            mode + "_" + std::to_string(GetCurrentProcessId()) + "_" +
            std::to_string(GetTickCount64());
    std::string error;
    EXPECT_EQ(Launch("/install " + name_ + " " + mode, error), 0);
    EXPECT_EQ(error, "");
    return name_;
  }

  void Remove() {
    if (!name_.empty()) {
      // Wind a running or pending service down before removing it.
      const ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
      const ServiceHandle service(
          OpenServiceW(manager.get(), Widen(name_).c_str(), SERVICE_STOP | SERVICE_QUERY_STATUS));
      SERVICE_STATUS status{};
      if (service) ControlService(service.get(), SERVICE_CONTROL_STOP, &status);
      for (int i = 0; i < 100 && CurrentState(name_) != SERVICE_STOPPED; ++i) Sleep(100);
      std::string error;
      EXPECT_EQ(Launch("/uninstall " + name_, error), 0);
      name_.clear();
    }
  }

  static int32_t Launch(const std::string& parameters, std::string& error) {
    return os::SystemOs().ShellExecute_AndWait("open", ProgramFolder() + "orva_test_service.exe",
                                               parameters, ProgramFolder(), 0, true, error);
  }

  os::IOperatingSystem& os_ = os::SystemOs();

 private:
  std::string name_;
};

TEST_F(ServiceTest, StartWaitsThroughPendingStatesAndStopEndsIt) {
  const std::string name = Install("normal");
  ASSERT_EQ(CurrentState(name), static_cast<DWORD>(SERVICE_STOPPED));

  // The service reports START_PENDING for a while: true only after waiting.
  EXPECT_TRUE(os_.ServiceStart("", name));
  EXPECT_EQ(CurrentState(name), static_cast<DWORD>(SERVICE_RUNNING));

  // A running service refuses the start request: false, and it keeps running.
  EXPECT_FALSE(os_.ServiceStart("", name));
  EXPECT_EQ(CurrentState(name), static_cast<DWORD>(SERVICE_RUNNING));

  EXPECT_TRUE(os_.ServiceStop("", name));
  EXPECT_EQ(CurrentState(name), static_cast<DWORD>(SERVICE_STOPPED));

  // Stopping a stopped service is refused, yet reports it stopped.
  EXPECT_TRUE(os_.ServiceStop("", name));
}

TEST_F(ServiceTest, InstalledUnderAnyLetterCase) {
  const std::string name = Install("normal");
  for (const std::string& asked : {name, ascii::ToLower(name), ascii::ToUpper(name)}) {
    EXPECT_TRUE(os_.ServiceInstalled(asked)) << asked;
  }
  EXPECT_FALSE(os_.ServiceInstalled(name + "x"));
  EXPECT_FALSE(os_.ServiceInstalled(""));
}

TEST_F(ServiceTest, DeviceDriversAreNotServices) {
  const std::string name = Install("driver");
  std::vector<std::string> drivers;
  ASSERT_TRUE(os_.ServiceGetList("", SERVICE_DRIVER, SERVICE_STATE_ALL, drivers));
  ASSERT_NE(std::find(drivers.begin(), drivers.end(), ascii::ToLower(name)), drivers.end());
  EXPECT_FALSE(os_.ServiceInstalled(name));
}

TEST_F(ServiceTest, ListFollowsTypeAndStateMasks) {
  const std::string name = Install("normal");
  const std::string key = ascii::ToLower(name);
  struct Case {
    uint32_t type;
    uint32_t state;
    bool listedWhenStopped;
    bool listedWhenRunning;
  };
  const Case cases[] = {
      {SERVICE_WIN32, SERVICE_STATE_ALL, true, true},
      {SERVICE_WIN32_OWN_PROCESS, SERVICE_STATE_ALL, true, true},
      {SERVICE_WIN32_SHARE_PROCESS, SERVICE_STATE_ALL, false, false},
      {SERVICE_DRIVER, SERVICE_STATE_ALL, false, false},
      {SERVICE_WIN32, SERVICE_ACTIVE, false, true},
      {SERVICE_WIN32, SERVICE_INACTIVE, true, false},
  };
  auto check = [&](bool running) {
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::Message() << "type " << c.type << " state " << c.state
                                        << (running ? " running" : " stopped"));
      std::vector<std::string> list = {"kept"};
      ASSERT_TRUE(os_.ServiceGetList("", c.type, c.state, list));
      ASSERT_FALSE(list.empty());
      EXPECT_EQ(list.front(), "kept");  // names are appended
      const bool listed = std::find(list.begin(), list.end(), key) != list.end();
      EXPECT_EQ(listed, running ? c.listedWhenRunning : c.listedWhenStopped);
      for (const auto& entry : list) EXPECT_EQ(entry, ascii::ToLower(entry));
    }
  };
  check(false);
  ASSERT_TRUE(os_.ServiceStart("", name));
  check(true);
}

TEST(ServiceMissingTest, MissingServiceFailsAtOnce) {
  auto& os = os::SystemOs();
  for (const std::string& name :
       {std::string("OrvaNoSuchService"), std::string("bad\xff"), std::string("cut\0off", 7)}) {
    EXPECT_FALSE(os.ServiceStart("", name));
    EXPECT_FALSE(os.ServiceStop("", name));
    EXPECT_FALSE(os.ServiceInstalled(name));
  }
}

// A start that never reaches RUNNING ends at the wait's limits instead of
// waiting for ever.
TEST_F(ServiceTest, StartThatNeverGetsThereEndsAtTheLimit) {
  const struct {
    const char* mode;
    os::win32::ServiceWaitLimits limits;
  } cases[] = {
      // falls back to STOPPED with checkpoint 0: the checkpoint never rises
      {"stall", {.stallMargin = 1s, .overall = 5min}},
      // the checkpoint keeps rising: only the overall cap ends the wait
      {"creep", {.stallMargin = 1min, .overall = 1s}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    const std::string name = Install(c.mode);
    Win32Os os(c.limits);
    EXPECT_FALSE(os.ServiceStart("", name));
    Remove();
  }
}

}  // namespace
}  // namespace orva::test
