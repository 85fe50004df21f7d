// `orva-install verify` and the services a run registered, inside a private
// systemd: a recorded service that runs is as recorded, one that was stopped
// is "not running" and one that no longer exists is "service missing".
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/app/faults/install_scene.h"
#include "tests/catalogue/expected_json.h"
#include "tests/support/http/http_fixture.h"
#include "tests/support/sandbox.h"
#include "tests/support/systemd/systemd_namespace.h"

namespace orva::test {
namespace {

namespace fs = std::filesystem;

// The fixture class adds nothing to Sandbox; the test uses its Dir(), Root(), Temp() and
// WriteFile() helpers for the paths the installer sees.
class VerifyServiceTest : public Sandbox {};

TEST_F(VerifyServiceTest, ARecordedServiceStoppedOrGoneIsDrift) {
  const std::string missing = SystemdNamespace::Unavailable();
  // Unavailable() returns an empty string when a private systemd can be started; otherwise the
  // text it returns is the reason for skipping.
  if (!missing.empty()) GTEST_SKIP() << "no private systemd: " << missing;
  // The namespace starts with no unit files, so orva-svc.service exists only if the install run
  // registers it.
  SystemdNamespace systemd(std::vector<UnitFile>{});

  HttpFixture mirror;
  mirror.Start();
  mirror.Route("/files/Desk.dll", HttpResponse::Text("Desk contents", "application/octet-stream"));
  // The service module's download is kRunningServiceProgram, and the "running" case below expects
  // verify to report it as ok.
  mirror.Route("/files/Svc.exe",
               HttpResponse::Text(kRunningServiceProgram, "application/octet-stream"));
  const Overrides service = {{"name", "\"Svc\""},
                             {"description", "\"Provided service\""},
                             {"moduleType", "\"service\""},
                             {"url", "\"" + mirror.Url("/files/Svc.exe") + "\""},
                             {"winservicename", "\"orva-svc\""},
                             {"serviceinstallcmd", "\"install orva-svc\""}};
  const Overrides main = {{"name", "\"Desk\""},
                          {"description", "\"Front desk\""},
                          {"moduleType", "\"dll\""},
                          {"isMain", "true"},
                          {"url", "\"" + mirror.Url("/files/Desk.dll") + "\""}};
  // The main and service modules are the only non-empty lists: the service goes in the third slot
  // of the document and Desk in the fifth.
  mirror.Route("/download/orvadll/meta.json",
               HttpResponse::Text(DocJson(ModuleJson(), "[]", "[" + ModuleJson(service) + "]", "[]",
                                          "[" + ModuleJson(main) + "]")));
  const fs::path deployment = Dir() / "deployment.ini";
  WriteDeploymentFile(deployment, Root(), 30, "");
  fs::create_directories(Root());
  // The log database exists but is empty; --no-db-check keeps the run from failing because it has
  // no row.
  WriteFile("root/Log.fdb", "");  // no database row
  const CommandResult run =
      systemd.Run({ORVA_INSTALL_BIN, "run", "--deployment", deployment.string(), "--mirror",
                   mirror.BaseUrl(), "--main", "Desk", "--no-db-check"},
                  {"TMPDIR=" + Temp().string()});
  // Every case below needs a completed run with the service registered, so a failed run ends the
  // test here.
  ASSERT_EQ(run.exitCode, 0) << run.output;

  const struct {
    const char* what;
    std::vector<std::vector<std::string>> commands;  // run inside before verify
    int status;
    const char* says;
  } cases[] = {
      {"running", {}, 0, "Svc -: ok"},
      {"stopped", {{"systemctl", "stop", "orva-svc.service"}}, 1, "service orva-svc: not running"},
      {"gone",
       {{"rm", "/run/systemd/system/orva-svc.service"}, {"systemctl", "daemon-reload"}},
       1,
       "service orva-svc: service missing"},
  };
  // The cases share one systemd and nothing is undone between them, so their order matters:
  // "running" must come first, and "gone" deletes the unit of a service that "stopped" has already
  // stopped.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // After the unit file is deleted, daemon-reload is what makes systemd forget orva-svc; without
    // it, verify could still find the unit loaded.
    for (const auto& command : c.commands) ASSERT_EQ(systemd.Run(command).exitCode, 0);
    const CommandResult verify =
        systemd.Run({ORVA_INSTALL_BIN, "verify", "--deployment", deployment.string()});
    // Verify exits 0 when every recorded service matches and 1 when one has drifted.
    EXPECT_EQ(verify.exitCode, c.status) << verify.output;
    EXPECT_NE(verify.output.find(c.says), std::string::npos) << verify.output;
  }
}

}  // namespace
}  // namespace orva::test
