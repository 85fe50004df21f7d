// A service module installed against a real service manager: its install
// command registers the unit, and the engine starts it.
#include <gtest/gtest.h>

#include "catalogue/meta_global.h"
#include "tests/installer/engine/engine_fixture.h"
#include "tests/installer/zip_builder.h"
#include "tests/support/systemd/systemd_namespace.h"

namespace orva::test {
namespace {

// Registers orvaprobe.service with the private systemd it runs under.
constexpr const char* kInstaller = R"(#!/bin/sh
[ "$1" = "--install" ] || exit 2
cat > /run/systemd/system/orvaprobe.service <<UNIT
[Unit]
DefaultDependencies=no
[Service]
ExecStart=/bin/sleep infinity
UNIT
systemctl daemon-reload
)";

class EngineSystemdTest : public EngineTest {
 protected:
  void SetUp() override {
    if (!InsideSystemd()) {
      const std::string why = SystemdNamespace::Unavailable();
      if (!why.empty()) GTEST_SKIP() << why;
    }
    EngineTest::SetUp();
  }
};

TEST_F(EngineSystemdTest, ServiceModuleIsRegisteredByItsInstallCommandAndStarted) {
  if (RerunCurrentTestInside({})) return;
  session_.SetOperatingSystem(nullptr);  // the real service manager
  TModuleInfo svc = Served("orvaprobe", "service", "probe.zip",
                           ZipBytes(Dir().string(), {{"orvaprobe.exe", kInstaller}}));
  svc.winservicename = "orvaprobe";
  svc.checkWinService = "orvaprobe";
  svc.serviceinstallcmd = "--install";
  Meta.Modules = {svc};

  Run({0});

  EXPECT_TRUE(errors_.empty()) << errors_.front();
  EXPECT_EQ(RowCourse(0), (std::vector<int32_t>{202, PROGRESS, 202, 200}));
  const CommandResult state = RunCommand({"systemctl", "is-active", "orvaprobe.service"});
  EXPECT_EQ(state.output, "active\n");

  // Now present: the next plan finds it installed.
  callbacks_ = 0;
  Run({0});
  EXPECT_EQ(partCount_, 0);
}

}  // namespace
}  // namespace orva::test
