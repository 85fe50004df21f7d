// A plain file already under the root whose catalogue entry has `overwrite`
// off is left as it is by a run: every place that tells what a run did or
// would do calls it "kept", with both versions, rather than "installed".
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "json/json_reader.h"
#include "tests/app/cli/run/cli_run_fixture.h"

namespace orva::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

const fs::path kVersion3150 = fs::path(ORVA_PE_FIXTURE_DIR) / "version_3_1_5_0_x86.exe";

// One case is one set of expectations for the same Reports row, as seen by `list --json`, by
// `plan` (JSON and table), by the run's report, by its standard output and by its log.
struct KeptCase {
  const char* name;
  bool overwrite;
  bool versioned;         // the file under the root carries 3.1.5.0, else no version
  const char* row;        // the report's row of Reports: "status|word"
  const char* listState;  // `list --json` state of Reports
  // Action that `plan --json` gives the Reports row: "kept" when `overwrite` is off, "update" when
  // it is on.
  const char* planAction;
  const char* outcome;  // the last line of standard output
};

// Three cases. The first two keep the file, with or without a version. The third turns `overwrite`
// on and expects row word "done", list state "will be installed" and plan action "update".
const KeptCase kCases[] = {
    {"OverwriteOffKeepsTheOlderFile", false, true, "200|kept", "kept", "kept",
     "The software was succesfully installed. Kept at the installed version: Reports (3.1.5.0, "
     "catalogue 3.1.6.0)."},
    {"OverwriteOffKeepsAFileWithoutVersion", false, false, "200|kept", "kept", "kept",
     "The software was succesfully installed. Kept at the installed version: Reports (no "
     "version, catalogue 3.1.6.0)."},
    {"OverwriteOnReplacesIt", true, true, "200|done", "will be installed", "update",
     "The software was succesfully installed."},
};

// Parameterised over kCases; each case gets a fresh CliRunTest scene.
class CliKeptTest : public CliRunTest, public testing::WithParamInterface<KeptCase> {};

// Returns the last line read by getline. For "a\nb\n" that is "b", since a trailing newline yields
// no empty last line; empty text gives "".
std::string Last(const std::string& text) {
  std::istringstream in(text);
  std::string line, last;
  while (std::getline(in, line)) last = line;
  return last;
}

TEST_P(CliKeptTest, RunListAndPlanCallTheRowWhatItIs) {
  const KeptCase& c = GetParam();
  Entry("Reports").extra +=
      std::string(R"(,"version":"3.1.6.0","overwrite":)") + (c.overwrite ? "true" : "false");
  Publish();
  // The versioned case copies the PE fixture; the other writes plain text, which carries no
  // version and shows as "no version" or "-".
  if (c.versioned)
    fs::copy_file(kVersion3150, Root() / "Reports.dll");
  else
    WriteFile("root/Reports.dll", "no version");

  // If no listed module is named Reports, listState stays empty and the comparison fails.
  const ChildResult listed = RunOrvaInstall(
      {"list", "--deployment", DeploymentPath().string(), "--mirror", "working", "--json"}, Dir());
  ASSERT_EQ(listed.status, 0) << listed.err;
  std::string listState;
  const json::Value modules = json::Parse(listed.out);
  for (const json::Value& m : modules.Elements())
    if (m.Find("name")->Text() == "Reports") listState = m.Find("state")->Text();
  EXPECT_EQ(listState, c.listState);

  const ChildResult planned = RunOrvaInstall({"plan", "--deployment", DeploymentPath().string(),
                                              "--mirror", "working", "--main", "Desk", "--json"},
                                             Dir());
  // The test expects exit status 10 from `plan` in all three cases; ASSERT stops the case if it
  // differs.
  ASSERT_EQ(planned.status, 10) << planned.err;
  std::string planAction;
  const json::Value plan = json::Parse(planned.out);
  for (const json::Value& row : plan.Find("rows")->Elements())
    if (row.Find("name")->Text() == "Reports") planAction = row.Find("action")->Text();
  EXPECT_EQ(planAction, c.planAction);
  if (!c.overwrite) {
    const ChildResult table = RunOrvaInstall({"plan", "--deployment", DeploymentPath().string(),
                                              "--mirror", "working", "--main", "Desk"},
                                             Dir());
    EXPECT_THAT(table.out, testing::ContainsRegex(std::string("Reports +Reports +kept +") +
                                                  (c.versioned ? "3\\.1\\.5\\.0" : "-") +
                                                  " \\(catalogue 3\\.1\\.6\\.0\\)"));
  }

  const ChildResult run =
      Run({"--no-db-check", "--report", ReportPath().string(), "--log", LogPath().string()});
  ASSERT_EQ(run.status, 0) << run.err;
  // The last line of standard output is the outcome sentence; only kept cases add the "Kept at the
  // installed version" clause with both versions.
  EXPECT_EQ(Last(run.out), c.outcome);
  const json::Value report = Report();
  // Report rows are "kind|name|status|word", e.g. "dll|Reports|200|kept".
  EXPECT_THAT(ReportRows(report), testing::Contains(std::string("dll|Reports|") + c.row));
  const std::string log = ReadFile(LogPath());
  // A kept file is named with both versions in three places: the run's output row, the log row and
  // the log summary. Its bytes must be the same as before the run.
  if (!c.overwrite) {
    const std::string versions =
        std::string("(") + (c.versioned ? "3.1.5.0" : "no version") + ", catalogue 3.1.6.0)";
    EXPECT_THAT(run.out, HasSubstr("dll Reports: kept " + versions));
    EXPECT_THAT(log, HasSubstr("dll Reports: kept " + versions));
    EXPECT_THAT(log, HasSubstr("kept at the installed version: Reports " + versions));
    EXPECT_EQ(ReadFile(Root() / "Reports.dll"),
              c.versioned ? ReadFile(kVersion3150) : std::string("no version"));
  } else {
    // With `overwrite` on, "kept" must appear nowhere in output or log, and the file now holds
    // what the mirror serves.
    EXPECT_THAT(run.out + log, Not(HasSubstr("kept")));
    EXPECT_EQ(ReadFile(Root() / "Reports.dll"), "Reports contents");
  }
}

// Each instance is named after its case's name field.
INSTANTIATE_TEST_SUITE_P(Cases, CliKeptTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orva::test
