// The service side of the local fault matrix, inside a private systemd and
// through the real `orva-install run`: a service module's install command that
// registers nothing, a service that fails to start, and a module that depends
// on a service installed by the same run while the module itself arrives
// first. Each ending is checked for its exit status, outcome, error text, and
// the product's service running again at the end.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/app/faults/install_scene.h"
#include "tests/catalogue/expected_json.h"
#include "tests/support/http/http_fixture.h"
#include "tests/support/sandbox.h"
#include "tests/support/systemd/systemd_namespace.h"

namespace orva::test {
namespace {

namespace fs = std::filesystem;

// The product's service, running before every run.
constexpr const char* kCoreUnit =
    "[Unit]\nDefaultDependencies=no\n[Service]\nExecStart=/bin/sleep infinity\n";

// The service module's program: "install <kind> <name>" plays its installer.
// "good" registers a unit that runs, "failing" one whose start fails, "none"
// registers nothing. Every unit is a runtime unit of the namespace.
constexpr const char* kServiceProgram = R"(#!/bin/sh
[ "$1" = install ] || exit 0
unit=/run/systemd/system/$3.service
case "$2" in
  good) pre=/bin/true ;;
  failing) pre=/bin/false ;;
  *) exit 0 ;;
esac
printf '[Unit]\nDefaultDependencies=no\n[Service]\nExecStartPre=%s\nExecStart=/bin/sleep infinity\n' "$pre" > "$unit"
systemctl daemon-reload
)";

struct ServiceCase {
  const char* Name;
  const char* Service;  // the unit the service module provides
  const char* Kind;     // what its install command does
  bool Dependent;       // the main module depends on the service
  int ExitStatus;
  const char* Outcome;
  const char* Cause;          // a text an error holds; "" for none
  bool ServiceRunsAfterward;  // the provided service is active at the end
};

const ServiceCase kCases[] = {
    {"InstallCommandRegistersNothing", "orva-none", "none", false, 1, "failed",
     "Service \"orva-none\" does not exist after its installation command.", false},
    {"ServiceFailsToStart", "orva-failing", "failing", false, 1, "failed",
     "Service \"orva-failing\" is not running after its start.", false},
    {"DependencyInstalledInTheSameRunArrivesLast", "orva-dep", "good", true, 0, "success", "",
     true},
};

class ServiceFaultMatrix : public Sandbox {};

TEST_F(ServiceFaultMatrix, EachServiceFailureIsReportedAndTheProductServiceRunsAgain) {
  const std::string missing = SystemdNamespace::Unavailable();
  if (!missing.empty()) GTEST_SKIP() << "no private systemd: " << missing;
  SystemdNamespace systemd(std::vector<UnitFile>{{"orva-core.service", kCoreUnit}});
  ASSERT_EQ(systemd.Systemctl({"start", "orva-core.service"}).exitCode, 0);

  HttpFixture mirror;
  mirror.Start();
  mirror.Route("/files/Desk.dll", HttpResponse::Text("Desk contents", "application/octet-stream"));
  // The service module arrives well after the module that depends on it.
  HttpResponse slow = HttpResponse::Text(std::string(kServiceProgram) + std::string(4000, '#'),
                                         "application/octet-stream");
  slow.Pieces.assign(10, 400);
  mirror.SetPieceGap(std::chrono::milliseconds(100));
  mirror.Route("/files/Svc.exe", slow);
  const fs::path deployment = Dir() / "deployment.ini";
  WriteDeploymentFile(deployment, Root(), 30, "");
  const fs::path tmpdir = Dir() / "child-tmp";
  fs::create_directories(tmpdir);

  for (const ServiceCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(Root());
    WriteFile("root/Log.fdb", "");  // no database row
    const Overrides core = {{"name", "\"Core\""},
                            {"description", "\"Core service\""},
                            {"moduleType", "\"service\""},
                            {"winservicename", "\"orva-core\""},
                            {"checkWinService", "\"orva-core\""}};
    const Overrides service = {
        {"name", "\"Svc\""},
        {"description", "\"Provided service\""},
        {"moduleType", "\"service\""},
        {"url", "\"" + mirror.Url("/files/Svc.exe") + "\""},
        {"winservicename", "\"" + std::string(c.Service) + "\""},
        {"serviceinstallcmd", "\"install " + std::string(c.Kind) + " " + c.Service + "\""}};
    Overrides main = {{"name", "\"Desk\""},
                      {"description", "\"Front desk\""},
                      {"moduleType", "\"dll\""},
                      {"isMain", "true"},
                      {"url", "\"" + mirror.Url("/files/Desk.dll") + "\""}};
    if (c.Dependent) main.push_back({"dependencyServices", "[\"" + std::string(c.Service) + "\"]"});
    mirror.Route("/download/orvadll/meta.json",
                 HttpResponse::Text(DocJson(
                     ModuleJson(), "[]", "[" + ModuleJson(core) + "," + ModuleJson(service) + "]",
                     "[]", "[" + ModuleJson(main) + "]")));

    const fs::path report = Dir() / (std::string(c.Name) + ".json");
    const CommandResult run = systemd.Run(
        {ORVA_INSTALL_BIN, "run", "--deployment", deployment.string(), "--mirror", mirror.BaseUrl(),
         "--main", "Desk", "--no-db-check", "--report", report.string()},
        {"TMPDIR=" + tmpdir.string()});
    SCOPED_TRACE("orva-install output:\n" + run.output);
    EXPECT_EQ(run.exitCode, c.ExitStatus);
    const RunReport result = ReadRunReport(report);
    EXPECT_EQ(result.Outcome, c.Outcome);
    if (*c.Cause == '\0') {
      EXPECT_TRUE(result.Errors.empty());
    } else {
      size_t naming = 0;
      for (const std::string& error : result.Errors)
        naming += error.find(c.Cause) != std::string::npos;
      EXPECT_EQ(naming, 1u) << "no error names the cause \"" << c.Cause << "\"";
    }
    EXPECT_EQ(ReadWholeFile(Root() / "Desk.dll"), "Desk contents");
    EXPECT_EQ(systemd.Systemctl({"is-active", "orva-core.service"}).output, "active\n");
    EXPECT_EQ(
        systemd.Systemctl({"is-active", std::string(c.Service) + ".service"}).output == "active\n",
        c.ServiceRunsAfterward);
    EXPECT_TRUE(fs::is_empty(tmpdir)) << "files left in TMPDIR";
  }
}

}  // namespace
}  // namespace orva::test
