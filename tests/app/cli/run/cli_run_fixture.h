// A mirror, a database and a deployment file for running orva-install end to
// end: the HTTP fixture server publishes a catalogue and its module files,
// the SQL Server login responder plays the product's database, and each test
// gets its own install root and temporary folder (TMPDIR, inherited by the
// child) from the sandbox.
//
// The catalogue: a log database and a viewer, then the modules Desk and Back
// (main), Reports (required), Charts (optional) and Tools (hidden). Tests may
// change a module's catalogue entry or its route before calling Publish().
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "json/json_value.h"
#include "tests/app/cli/cli_child.h"
#include "tests/support/http/http_fixture.h"
#include "tests/support/sandbox.h"
#include "tests/support/tds/tds_responder.h"

namespace orva::test {

struct CatalogueEntry {
  std::string list;  // "emptyDB", "viewers" or "modules"
  std::string name;
  std::string description;
  std::string type;
  std::string fileName;   // served at /files/<fileName>
  std::string extra;      // further members, e.g. ",\"isMain\":true"
  std::string urlPrefix;  // inserted after "http://" in the module's URL
};

class CliRunTest : public Sandbox {
 protected:
  // Passwords of the deployment's logins; the responder accepts the second.
  static constexpr const char* kLogin2Password = "Pw-2-secret";
  static constexpr const char* kLogin3Password = "Pw3secret";

  void SetUp() override;
  void TearDown() override;

  CatalogueEntry& Entry(const std::string& name);
  // Serves the catalogue as it stands and every module file with its body
  // ("<name> contents"), then writes the deployment file. `mirrorPrefix` is
  // inserted after "http://" in the working mirror's address.
  void Publish(const std::string& mirrorPrefix = "");

  // orva-install run with the deployment file, the working mirror and Desk as
  // main module, followed by `args`.
  std::vector<std::string> RunArgs(const std::vector<std::string>& args) const;
  ChildResult Run(const std::vector<std::string>& args);
  ChildResult RunChecked(const std::vector<std::string>& args);  // with the database check

  std::string Server() const;
  std::filesystem::path ReportPath() const { return Dir() / "report.json"; }
  std::filesystem::path LogPath() const { return Dir() / "run.log"; }
  std::filesystem::path DeploymentPath() const { return Dir() / "deployment.ini"; }
  json::Value Report() const;
  // The installed files (paths relative to the root), sorted.
  std::vector<std::string> Installed() const;
  std::vector<std::string> TempFiles() const;

  // The catalogue text the last Publish() served.
  const std::string& CatalogueText() const { return catalogueText_; }

  HttpFixture server_;
  std::unique_ptr<tds::TdsResponder> database_;
  std::vector<CatalogueEntry> catalogue_;
  std::string deploymentExtra_;  // appended to the deployment file by Publish()

 private:
  std::string catalogueText_;
};

// Rows of a report as "type|description|status|word", in order.
std::vector<std::string> ReportRows(const json::Value& report);
std::string ReportOutcome(const json::Value& report);
std::vector<std::string> ReportErrors(const json::Value& report);

}  // namespace orva::test
