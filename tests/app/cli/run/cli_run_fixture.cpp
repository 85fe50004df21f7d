/*
 * Builds the world each orva-install run test uses: an HTTP mirror, a SQL Server login responder,
 * a catalogue and a deployment file. SetUp fills `catalogue_` and starts both servers. Tests may
 * edit entries through Entry() and then call Publish(), which turns the catalogue into the served
 * JSON and writes the deployment file pointing at the mirror. Publish() must therefore come before
 * any Run. RunChecked adds the database options to Run, and Run adds the fixed run prefix.
 * Report() and the free helpers reduce the JSON report to strings that tests can compare.
 */
#include "tests/app/cli/run/cli_run_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "installer/install_manager.h"
#include "json/json_reader.h"
#include "tests/support/json_schema_check.h"

namespace orva::test {

void CliRunTest::SetUp() {
  Sandbox::SetUp();
  // Clears any deployment path left in this process's environment, so only the file passed with
  // --deployment reaches the runs; NamedDeploymentFileMustExist sets this variable itself and
  // clears it again.
  unsetenv("ORVA_DEPLOYMENT");
  // Entry order is the order within each published list. `extra` starts with a comma because it is
  // appended after the url member.
  catalogue_ = {
      {"emptyDB", "Log", "Log database", "database", "Log.fdb", "", ""},
      {"viewers", "LogViewer", "Log viewer", "viewer", "LogViewer.exe", "", ""},
      {"modules", "Desk", "Front desk", "exe", "Desk.exe", R"(,"isMain":true)", ""},
      {"modules", "Back", "Back office", "exe", "Back.exe", R"(,"isMain":true)", ""},
      {"modules", "Reports", "Reports", "dll", "Reports.dll", R"(,"required":true)", ""},
      {"modules", "Charts", "Charts and dashboards", "dll", "Charts.dll", "", ""},
      {"modules", "Tools", "Maintenance tools", "exe", "Tools.exe", R"(,"hidden":true)", ""},
  };
  // Started before Publish(), which needs BaseUrl() for the routes and the mirror address.
  server_.Start();
  // Knows one account, and of the deployment's three logins only Login2 matches it (user orva, the
  // second password). A checked run therefore connects on its second login.
  database_ = std::make_unique<tds::TdsResponder>(
      std::vector<tds::Account>{{"orva", kLogin2Password, "ORVA"}});
}

void CliRunTest::TearDown() {
  // Reverse of SetUp's order.
  database_.reset();
  server_.Stop();
  Sandbox::TearDown();
}

// Returns a reference into `catalogue_`, so edits change what the next Publish() serves. An
// unknown name throws, which fails the test.
CatalogueEntry& CliRunTest::Entry(const std::string& name) {
  for (CatalogueEntry& entry : catalogue_)
    if (entry.name == name) return entry;
  throw std::logic_error("no catalogue entry " + name);
}

void CliRunTest::Publish(const std::string& mirrorPrefix) {
  const std::string host = server_.BaseUrl().substr(std::string("http://").size());
  auto object = [&](const CatalogueEntry& e) {
    server_.Route("/files/" + e.fileName, HttpResponse::Text(e.name + " contents"));
    return R"({"name":")" + e.name + R"(","description":")" + e.description +
           R"(","moduleType":")" + e.type + R"(","url":"http://)" + e.urlPrefix + host + "/files/" +
           e.fileName + "\"" + e.extra + "}";
  };
  // With no emptyDB entry the member stays "{}". With several, the last one wins.
  std::string emptyDB = "{}", viewers, modules;
  for (const CatalogueEntry& e : catalogue_) {
    if (e.list == "emptyDB") emptyDB = object(e);
    // A comma goes before every object except the first: two viewers give "{...},{...}".
    if (e.list == "viewers") viewers += (viewers.empty() ? "" : ",") + object(e);
    if (e.list == "modules") modules += (modules.empty() ? "" : ",") + object(e);
  }
  catalogueText_ = R"({"emptyDB":)" + emptyDB + R"(,"installer":[],"services":[],"viewers":[)" +
                   viewers + R"(],"modules":[)" + modules + "]}";
  server_.Route("/download/orvadll/meta.json",
                HttpResponse::Text(catalogueText_, "application/json"));

  // Truncates any earlier file, so each Publish() rewrites the deployment completely.
  std::ofstream ini(DeploymentPath());
  ini << "[Install]\nRoot=" << Root().string() << "\n"
      << "[Mirrors]\nWorking=http://" << mirrorPrefix << host << "\n"
      << "[Database]\nLoginTimeout=5\n"
      << "Login1User=orva\nLogin1Password=\n"
      << "Login2User=orva\nLogin2Password=" << kLogin2Password << "\n"
      << "Login3User=reader\nLogin3Password=" << kLogin3Password << "\n"
      << "[Network]\nConnectTimeout=5\nLowSpeedTime=30\n"
      << deploymentExtra_;
}

std::vector<std::string> CliRunTest::RunArgs(const std::vector<std::string>& args) const {
  std::vector<std::string> all{
      "run", "--deployment", DeploymentPath().string(), "--mirror", "working", "--main", "Desk"};
  // Test arguments follow the fixed prefix.
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

ChildResult CliRunTest::Run(const std::vector<std::string>& args) {
  return RunOrvaInstall(RunArgs(args), Dir());
}

ChildResult CliRunTest::RunChecked(const std::vector<std::string>& args) {
  std::vector<std::string> all{"--server", Server(), "--database", "ORVA"};
  all.insert(all.end(), args.begin(), args.end());
  return Run(all);
}

std::string CliRunTest::Server() const { return "127.0.0.1," + std::to_string(database_->Port()); }

json::Value CliRunTest::Report() const {
  const std::string text = ReadFile(ReportPath());
  const std::string problems = SchemaProblems("run-report.schema.json", text, Dir());
  // A non-fatal check, so a report that breaks the schema is still parsed and returned for further
  // checks.
  EXPECT_EQ(problems, "") << "the report does not match its schema:\n" << text;
  return json::Parse(text);
}

namespace {

std::vector<std::string> FilesBelow(const std::filesystem::path& folder) {
  std::vector<std::string> files;
  std::error_code ec;
  // An error ends the walk quietly, so a missing folder yields an empty list.
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // The root's run lock and its record of installed modules stay once
    // made; neither is an installed file.
    if (!it->is_directory() && it->path().filename() != kRootLockName &&
        it->path().filename() != record::kRecordFileName)
      files.push_back(it->path().lexically_relative(folder).string());
  }
  // Sorted so comparisons do not depend on directory order.
  std::sort(files.begin(), files.end());
  return files;
}

std::string Member(const json::Value& object, const char* name) {
  const json::Value* value = object.Find(name);
  // "<missing>" keeps an absent member visible inside the joined row string.
  return value == nullptr ? "<missing>" : value->Text();
}

}  // namespace

std::vector<std::string> CliRunTest::Installed() const { return FilesBelow(Root()); }
std::vector<std::string> CliRunTest::TempFiles() const { return FilesBelow(Temp()); }

std::vector<std::string> ReportRows(const json::Value& report) {
  std::vector<std::string> rows;
  // A report without "rows" gives no rows.
  if (const json::Value* list = report.Find("rows")) {
    for (const json::Value& row : list->Elements())
      rows.push_back(Member(row, "type") + "|" + Member(row, "description") + "|" +
                     Member(row, "status") + "|" + Member(row, "statusWord"));
  }
  return rows;
}

std::string ReportOutcome(const json::Value& report) { return Member(report, "outcome"); }

std::vector<std::string> ReportErrors(const json::Value& report) {
  std::vector<std::string> errors;
  // A report without "errors" gives no errors.
  if (const json::Value* list = report.Find("errors"))
    for (const json::Value& error : list->Elements()) errors.push_back(error.Text());
  return errors;
}

}  // namespace orva::test
