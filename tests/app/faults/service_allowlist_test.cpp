// The services a catalogue may touch, inside a private systemd: with
// "[Security] Services=orva*" a catalogue that names any other unit (as the
// service it provides, the service whose presence means "installed", or a
// dependency) is refused before anything runs: exit 3, the names listed, no
// unit stopped or started, nothing written under the root. A catalogue within the
// patterns runs as before.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>

#include "tests/app/faults/install_scene.h"
#include "tests/catalogue/expected_json.h"
#include "tests/support/http/http_fixture.h"
#include "tests/support/sandbox.h"
#include "tests/support/systemd/systemd_namespace.h"

namespace orva::test {
namespace {

namespace fs = std::filesystem;

// Units of the namespace; "ssh" overrides the machine's unit of that name
// there, so a refusal is shown on the very unit a hostile catalogue would aim at.
const char* const kUnits[] = {"orva-report", "ssh", "backup-agent"};

struct ServiceCase {
  const char* Name;
  Overrides Service;    // members of the catalogue's one service entry
  Overrides Main;       // members of the main module
  const char* Refused;  // the names the refusal lists; "" when the run goes ahead
};

const ServiceCase kCases[] = {
    {"ProvidedServiceOutside", {{"winservicename", "\"ssh\""}}, {}, "\"ssh\""},
    {"CheckedServiceOutside",
     {{"winservicename", "\"orva-report\""}},
     {{"checkWinService", "\" SSH \""}},
     "\"SSH\""},
    {"DependencyOutside",
     {{"winservicename", "\"orva-report\""}},
     {{"dependencyServices", R"(["orva-report","backup-agent","ssh"])"}},
     "\"backup-agent\", \"ssh\""},
    {"EveryNameInside",
     {{"winservicename", "\"orva-report\""}, {"checkWinService", "\"ORVA-report\""}},
     {{"dependencyServices", R"(["orva-report"])"}},
     ""},
};

class ServiceAllowListTest : public Sandbox {};

TEST_F(ServiceAllowListTest, ACatalogueNamingUnitsOutsideThePatternsIsRefusedAndNothingStops) {
  const std::string missing = SystemdNamespace::Unavailable();
  if (!missing.empty()) GTEST_SKIP() << "no private systemd: " << missing;

  const fs::path log = Dir() / "units.log";
  std::vector<UnitFile> units;
  for (const char* unit : kUnits) {
    units.push_back({std::string(unit) + ".service",
                     "[Unit]\nDefaultDependencies=no\n[Service]\nExecStart=/bin/sleep infinity\n"
                     "ExecStartPost=/bin/sh -c 'echo " +
                         std::string(unit) + " started >> \"" + log.string() +
                         "\"'\nExecStopPost=/bin/sh -c 'echo " + unit + " stopped >> \"" +
                         log.string() + "\"'\n"});
  }
  SystemdNamespace systemd(units);
  for (const char* unit : kUnits)
    ASSERT_EQ(systemd.Systemctl({"start", std::string(unit) + ".service"}).exitCode, 0) << unit;

  HttpFixture mirror;
  mirror.Start();
  mirror.Route("/files/Desk.dll", HttpResponse::Text("Desk contents"));
  mirror.Route("/files/Report.exe", HttpResponse::Text("Report contents"));
  const fs::path deployment = Dir() / "deployment.ini";
  WriteDeploymentFile(deployment, Root(), 30, "");
  std::ofstream(deployment, std::ios::app) << "[Security]\nServices = orva*\n";

  for (const ServiceCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(Root());
    WriteFile("root/Log.fdb", "");  // no database row
    fs::remove(log);
    Overrides service = {{"name", "\"Report\""},
                         {"description", "\"Report service\""},
                         {"moduleType", "\"service\""},
                         {"url", "\"" + mirror.Url("/files/Report.exe") + "\""}};
    service.insert(service.end(), c.Service.begin(), c.Service.end());
    Overrides main = {{"name", "\"Desk\""},
                      {"description", "\"Front desk\""},
                      {"moduleType", "\"dll\""},
                      {"isMain", "true"},
                      {"url", "\"" + mirror.Url("/files/Desk.dll") + "\""}};
    main.insert(main.end(), c.Main.begin(), c.Main.end());
    mirror.Route("/download/orvadll/meta.json",
                 HttpResponse::Text(DocJson(ModuleJson(), "[]", "[" + ModuleJson(service) + "]",
                                            "[]", "[" + ModuleJson(main) + "]")));

    const CommandResult run =
        systemd.Run({ORVA_INSTALL_BIN, "run", "--deployment", deployment.string(), "--mirror",
                     mirror.BaseUrl(), "--main", "Desk", "--no-db-check"},
                    {"TMPDIR=" + Temp().string()});
    SCOPED_TRACE("orva-install output:\n" + run.output);
    if (*c.Refused != '\0') {
      EXPECT_EQ(run.exitCode, 3);
      EXPECT_NE(run.output.find("names services outside the allowed ones ([Security] "
                                "Services=orva*): " +
                                std::string(c.Refused) + "\n"),
                std::string::npos);
      EXPECT_FALSE(fs::exists(log)) << ReadWholeFile(log);
      EXPECT_TRUE(UnexpectedFiles(Root(), {{"Log.fdb", {""}}}).empty());
    } else {
      EXPECT_EQ(run.exitCode, 0);
      EXPECT_EQ(ReadWholeFile(log), "orva-report stopped\norva-report started\n");
    }
    for (const char* unit : kUnits)
      EXPECT_EQ(systemd.Systemctl({"is-active", std::string(unit) + ".service"}).output, "active\n")
          << unit;
  }
}

}  // namespace
}  // namespace orva::test
