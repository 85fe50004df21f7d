// orva-install run from the catalogue to the report: the outcomes success,
// up to date and failed, failures before the plan, the progress lines written
// when standard output is not a terminal, the log, and the repair of an
// interrupted staged run told wherever the run reports.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "json/json_reader.h"
#include "tests/app/cli/run/cli_run_fixture.h"

namespace orva::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The status words one row went through, in the order printed.
std::vector<std::string> WordsOf(const std::string& out, const std::string& row) {
  std::vector<std::string> words;
  for (const std::string& line : Lines(out))
    if (line.rfind(row + ": ", 0) == 0) words.push_back(line.substr(row.size() + 2));
  return words;
}

TEST_F(CliRunTest, InstallsWhatIsChosenThenFindsEverythingUpToDate) {
  Publish();
  const ChildResult first = RunChecked(
      {"--module", "Charts", "--report", ReportPath().string(), "--log", LogPath().string()});
  ASSERT_EQ(first.status, 0) << first.err;

  const json::Value report = Report();
  EXPECT_EQ(ReportOutcome(report), "success");
  EXPECT_THAT(ReportRows(report),
              ElementsAre("viewer|Log viewer|200|done", "database|Log database|200|done",
                          "exe|Front desk|200|done", "dll|Reports|200|done",
                          "dll|Charts and dashboards|200|done"));
  EXPECT_TRUE(ReportErrors(report).empty());
  // The required module comes without being named; the other main module and
  // the hidden one stay away.
  EXPECT_THAT(Installed(), ElementsAre("Charts.dll", "Desk.exe", "Log.fdb", "LogViewer.exe",
                                       "ORVA.ini", "Reports.dll"));
  const std::string ini = ReadFile(Root() / "ORVA.ini");
  EXPECT_THAT(ini, HasSubstr("[DB Settings]"));
  EXPECT_THAT(ini, HasSubstr("ServerName=" + Server() + "\n"));
  EXPECT_THAT(ini, HasSubstr("DatabaseName=ORVA\n"));
  EXPECT_THAT(ini, HasSubstr("Enc=1\n"));  // the first login failed, the second connected
  EXPECT_TRUE(TempFiles().empty());

  // Not a terminal: one line per status change, every row from queued to done.
  for (const std::string row : {"viewer Log viewer", "database Log database", "exe Front desk",
                                "dll Reports", "dll Charts and dashboards"}) {
    const std::vector<std::string> words = WordsOf(first.out, row);
    ASSERT_FALSE(words.empty()) << row << "\n" << first.out;
    EXPECT_EQ(words.front(), "queued") << row;
    EXPECT_EQ(words.back(), "done") << row;
    for (size_t i = 1; i < words.size(); ++i) EXPECT_NE(words[i], words[i - 1]) << row;
  }
  EXPECT_EQ(Lines(first.out).back(), "The software was succesfully installed.");

  // Again, with the server and database names the first run stored.
  const int loginsBefore = database_->LoginCount();
  const ChildResult second =
      Run({"--module", "Charts", "--report", ReportPath().string(), "--quiet"});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_GT(database_->LoginCount(), loginsBefore);
  // Quiet and successful: not a word, the unverified-catalogue note included;
  // only the deployment file's own warning (readable by others) remains.
  EXPECT_EQ(second.out, "");
  for (const std::string& line : Lines(second.err))
    EXPECT_THAT(line, testing::StartsWith("orva-install: warning: ")) << second.err;
  const json::Value again = Report();
  EXPECT_EQ(ReportOutcome(again), "up-to-date");
  EXPECT_THAT(ReportRows(again),
              ElementsAre("viewer|Log viewer (Already to date)|200|done",
                          "exe|Front desk (Already to date)|200|done",
                          "dll|Reports (Already to date)|200|done",
                          "dll|Charts and dashboards (Already to date)|200|done"));
}

TEST_F(CliRunTest, FailedRunReportsItsErrorsAndLogsNoCredential) {
  CatalogueEntry& charts = Entry("Charts");
  charts.extra = R"(,"sha256":")" + std::string(64, '0') + "\"";
  charts.urlPrefix = "files:url-secret@";
  Publish("fleet:mirror-secret@");
  const ChildResult result = RunChecked({"--module", "Charts", "--report", ReportPath().string(),
                                         "--log", LogPath().string(), "--quiet"});
  ASSERT_EQ(result.status, 1) << result.err;
  EXPECT_EQ(result.out, "Installation not successful.\n");
  EXPECT_THAT(result.err, HasSubstr("does not match its SHA-256 checksum"));

  const json::Value report = Report();
  EXPECT_EQ(ReportOutcome(report), "failed");
  EXPECT_THAT(ReportRows(report), testing::Contains("dll|Charts and dashboards|501|failed"));
  // The failed row itself says what failed where.
  for (const json::Value& row : report.Find("rows")->Elements()) {
    if (row.Find("state")->Text() != "failed") continue;
    EXPECT_EQ(row.Find("name")->Text(), "Charts");
    EXPECT_THAT(row.Find("failure")->Find("message")->Text(),
                HasSubstr("does not match its SHA-256 checksum"));
    EXPECT_THAT(row.Find("failure")->Find("address")->Text(), HasSubstr("/files/Charts.dll"));
    EXPECT_THAT(row.Find("failure")->Find("address")->Text(), Not(HasSubstr("url-secret")));
    EXPECT_EQ(row.Find("failure")->Find("step")->Text(), "transfer");
  }
  const std::vector<std::string> errors = ReportErrors(report);
  // The failed download cancels the rest of the run: transfers still going
  // then add their "Operation aborted" after it.
  ASSERT_FALSE(errors.empty());
  EXPECT_THAT(errors[0], HasSubstr("does not match its SHA-256 checksum"));
  for (size_t i = 1; i < errors.size(); ++i) EXPECT_THAT(errors[i], HasSubstr("Operation aborted"));
  EXPECT_THAT(errors[0], HasSubstr("( Charts and dashboards )"));
  EXPECT_THAT(errors[0], Not(HasSubstr("\\rtf")));  // plain text, not the table's rich text
  EXPECT_FALSE(std::filesystem::exists(Root() / "Charts.dll"));
  EXPECT_TRUE(TempFiles().empty());

  const std::string log = ReadFile(LogPath());
  const std::regex stamped(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z \S.*)");
  for (const std::string& line : Lines(log)) EXPECT_TRUE(std::regex_match(line, stamped)) << line;
  EXPECT_THAT(log, HasSubstr("dll Charts and dashboards: failed"));
  EXPECT_THAT(log, HasSubstr("error: The download of http://***@"));
  EXPECT_THAT(log, HasSubstr("outcome: failed"));
  for (const std::string& output : {log, result.err, ReadFile(ReportPath())}) {
    for (const char* secret : {kLogin2Password, kLogin3Password, "mirror-secret", "url-secret"})
      EXPECT_THAT(output, Not(HasSubstr(secret)));
  }
}

// The final error lines quote the failed row's description: on the terminal
// they hold no control character a catalogue put there (the report keeps the
// text as it was).
// A set-up program's standard output and error go to the log under its row,
// not to the terminal.
TEST_F(CliRunTest, ASetUpProgramsOutputGoesToTheLog) {
  Entry("Desk").extra += R"(,"autorun":true,"overwrite":true)";
  Publish();
  server_.Route("/files/Desk.exe",
                HttpResponse::Text("#!/bin/sh\necho set-up says hi\necho something odd >&2\n"));
  const ChildResult r = Run({"--no-db-check", "--log", LogPath().string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(ReadFile(LogPath()),
              HasSubstr("exe Front desk: output of " + (Root() / "Desk.exe").string() +
                        ":\n  | set-up says hi\n  | something odd\n"));
  EXPECT_THAT(r.err, Not(HasSubstr("something odd")));
}

TEST_F(CliRunTest, FinalErrorLinesCarryNoControlCharacters) {
  CatalogueEntry& charts = Entry("Charts");
  charts.description = R"(Charts\u001b[2J\u0007 and\n dash\u009bboards)";
  charts.extra = R"(,"sha256":")" + std::string(64, '0') + "\"";
  Publish();
  const ChildResult result = Run({"--no-db-check", "--module", "Charts", "--quiet"});
  ASSERT_EQ(result.status, 1) << result.err;
  EXPECT_THAT(result.err, HasSubstr("( Charts[2J and dashboards )"));
  for (const char* control : {"\x1b", "\x07", "\xc2\x9b"})
    EXPECT_THAT(result.err, Not(HasSubstr(control)));
}

// A failed row names the address its module came from, without the
// credentials in it, whether or not the error itself does.
TEST_F(CliRunTest, FailedRowsNameTheirAddress) {
  const std::string host = server_.BaseUrl().substr(std::string("http://").size());
  struct Case {
    const char* name;
    std::string extra;  // Charts' catalogue members
    const char* path;   // of Charts' address
  };
  const Case cases[] = {
      {"WrongChecksum", R"(,"sha256":")" + std::string(64, '0') + "\"", "/files/Charts.dll"},
      {"NotFound", R"(,"url":"http://files:url-secret@)" + host + R"(/gone/Charts.dll")",
       "/gone/Charts.dll"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CatalogueEntry& charts = Entry("Charts");
    charts.extra = c.extra;
    charts.urlPrefix = "files:url-secret@";
    Publish();
    std::filesystem::remove(LogPath());
    const ChildResult result = Run({"--no-db-check", "--module", "Charts", "--report",
                                    ReportPath().string(), "--log", LogPath().string()});
    ASSERT_EQ(result.status, 1) << result.err;
    const std::string address = "http://***@" + host + c.path;
    std::string url;
    const json::Value report = Report();
    for (const json::Value& row : report.Find("rows")->Elements())
      if (row.Find("description")->Text() == "Charts and dashboards" && row.Find("url") != nullptr)
        url = row.Find("url")->Text();
    EXPECT_EQ(url, address);
    const std::string log = ReadFile(LogPath());
    EXPECT_THAT(log, HasSubstr("dll Charts and dashboards: failed (" + address + ")"));
    EXPECT_THAT(log + ReadFile(ReportPath()) + result.out, Not(HasSubstr("url-secret")));
  }
}

// A row that fails after its transfer names no address: the address explains
// nothing about a file that could not be placed.
TEST_F(CliRunTest, OnlyATransferFailureNamesTheAddress) {
  Publish();
  std::filesystem::create_directories(Root() / "Charts.dll" / "inside");  // in the way
  const ChildResult result = Run({"--no-db-check", "--module", "Charts", "--report",
                                  ReportPath().string(), "--log", LogPath().string()});
  ASSERT_EQ(result.status, 1) << result.err;
  const std::string log = ReadFile(LogPath());
  EXPECT_THAT(log, HasSubstr("dll Charts and dashboards: failed\n"));
  EXPECT_THAT(log, Not(HasSubstr("/files/Charts.dll")));
  int failed = 0;
  const json::Value report = Report();  // outlives the loop over its rows
  for (const json::Value& row : report.Find("rows")->Elements()) {
    if (row.Find("description")->Text() != "Charts and dashboards") continue;
    ++failed;
    EXPECT_EQ(row.Find("url"), nullptr);
    EXPECT_EQ(row.Find("failure")->Find("address")->Text(), "");
    EXPECT_EQ(row.Find("failure")->Find("step")->Text(), "placing");
  }
  EXPECT_EQ(failed, 1) << ReadFile(ReportPath());
}

TEST_F(CliRunTest, FailuresBeforeThePlanHaveTheirOwnStatus) {
  Publish();
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  const std::vector<Case> cases = {
      {.what = "catalogue",
       .args = {"run", "--deployment", DeploymentPath().string(), "--mirror",
                server_.Url("/elsewhere"), "--main", "Desk", "--no-db-check"},
       .status = 3,
       .message = "404"},
      {.what = "database",
       .args = {"run", "--deployment", DeploymentPath().string(), "--mirror", "working", "--main",
                "Desk", "--server", Server(), "--database", "Archive"},
       .status = 4,
       .message = "Database connection could not be established."},
      {.what = "list's catalogue",
       .args = {"list", "--deployment", DeploymentPath().string(), "--mirror",
                server_.Url("/elsewhere")},
       .status = 3,
       .message = "404"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    if (args[0] == "run") args.insert(args.end(), {"--report", ReportPath().string()});
    const ChildResult result = RunOrvaInstall(args, Dir());
    EXPECT_EQ(result.status, c.status) << c.what << ": " << result.err;
    EXPECT_THAT(result.err, HasSubstr(c.message)) << c.what;
    if (std::string(c.what) == "database") {
      // Each login's reason follows: here the database the server does not know.
      for (const char* login : {"Login 1: ", "Login 2: ", "Login 3: "})
        EXPECT_THAT(result.err, HasSubstr(std::string("orva-install: ") + login)) << result.err;
      EXPECT_THAT(result.err, HasSubstr("[4060]")) << result.err;
      EXPECT_THAT(ReportErrors(Report()), testing::Contains(HasSubstr("Login 3: ")));
    }
    if (args[0] == "run") {
      EXPECT_EQ(ReportOutcome(Report()), "failed") << c.what;
      EXPECT_THAT(ReportErrors(Report()), testing::Contains(HasSubstr(c.message))) << c.what;
    }
  }
  // Nothing was installed and no settings were written.
  for (const std::string& file : Installed()) EXPECT_EQ(file, "ORVA.ini");
  if (std::filesystem::exists(Root() / "ORVA.ini")) {
    EXPECT_EQ(ReadFile(Root() / "ORVA.ini"), "");
  }
}

// A staging area without its transaction is what a kill during staging
// leaves; the next run removes it first and says so on its output, in the
// log and in the report. A run with nothing to repair reports null.
TEST_F(CliRunTest, ARunTellsWhatTheRepairOfAnInterruptedUpdateDid) {
  Publish();
  const std::string said = "The staging area of an interrupted update was removed";
  WriteFile("root/.orva-transaction/new/Charts.dll", "staged, never committed");
  const ChildResult first =
      Run({"--no-db-check", "--report", ReportPath().string(), "--log", LogPath().string()});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_THAT(first.out + first.err, HasSubstr(said));
  EXPECT_THAT(ReadFile(LogPath()), HasSubstr("recovered: " + said));
  const json::Value report = Report();
  const json::Value* recovered = report.Find("recovered");
  ASSERT_NE(recovered, nullptr);
  EXPECT_THAT(recovered->Text(), HasSubstr(said));
  EXPECT_FALSE(std::filesystem::exists(Root() / ".orva-transaction"));

  const ChildResult second = Run({"--no-db-check", "--report", ReportPath().string()});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_THAT(second.out + second.err, Not(HasSubstr(said)));
  const json::Value again = Report();
  recovered = again.Find("recovered");
  ASSERT_NE(recovered, nullptr);
  EXPECT_TRUE(recovered->IsNull());
}

}  // namespace
}  // namespace orva::test
