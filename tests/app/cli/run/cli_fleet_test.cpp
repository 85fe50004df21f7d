// What a fleet reads from a run without a screen: the report's run and row
// details (format 2), the Prometheus text file of --metrics, and standard
// error with syslog priorities when it is the journal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "json/json_reader.h"
#include "tests/app/cli/run/cli_run_fixture.h"

namespace orva::test {
namespace {

using ::testing::HasSubstr;

std::string Text(const json::Value& object, const char* member) {
  const json::Value* value = object.Find(member);
  // The marks keep an absent member apart from a JSON null and from real text; the row summaries
  // and catalogueSignedAt rely on "<null>".
  return value == nullptr ? "<missing>" : value->IsNull() ? "<null>" : value->Text();
}

// "name|action|state|attempts|started|ended" for every row; started and ended
// say only whether a time is there.
std::vector<std::string> RowSummaries(const json::Value& report) {
  std::vector<std::string> rows;
  // Rows keep the report's order, which ElementsAre below checks.
  for (const json::Value& row : report.Find("rows")->Elements())
    rows.push_back(Text(row, "name") + "|" + Text(row, "action") + "|" + Text(row, "state") + "|" +
                   Text(row, "attempts") + "|" +
                   (Text(row, "startedAt") == "<null>" ? "-" : "started") + "|" +
                   (Text(row, "endedAt") == "<null>" ? "-" : "ended"));
  return rows;
}

// The samples of a Prometheus text file, "name{labels}" -> value.
std::map<std::string, std::string> Samples(const std::filesystem::path& file) {
  std::map<std::string, std::string> samples;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    // Blank lines and # HELP or # TYPE comment lines carry no sample.
    if (line.empty() || line[0] == '#') continue;
    // The value follows the last space, so label values that contain spaces stay in the key. For
    // example, "orva_install_last_run_bytes 12000" maps that name to "12000".
    const size_t space = line.rfind(' ');
    samples[line.substr(0, space)] = line.substr(space + 1);
  }
  return samples;
}

TEST_F(CliRunTest, ReportAndMetricsTellAFleetWhatEachRunDid) {
  Publish();
  const std::filesystem::path metrics = Dir() / "orva-install.prom";
  const std::vector<std::string> args = {
      "--module",  "Charts",        "--no-db-check", "--report", ReportPath().string(),
      "--metrics", metrics.string()};
  // The first run installs everything; the second, with the same arguments, finds it all in place.
  const ChildResult first = Run(args);
  ASSERT_EQ(first.status, 0) << first.err;
  const json::Value report = Report();  // checked against the schema as well
  EXPECT_EQ(Text(report, "formatVersion"), "2");
  EXPECT_EQ(Text(report, "installRoot"), Root().string());
  char host[256] = {};
  // Passing one byte less than the buffer size keeps a terminating zero even if the name is cut
  // short.
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  EXPECT_EQ(Text(report, "hostName"), host);
  EXPECT_EQ(Text(report, "programVersion"), ORVA_VERSION_STRING);
  EXPECT_THAT(Text(report, "mirror"), testing::StartsWith("http://127.0.0.1:"));
  EXPECT_EQ(Text(report, "catalogueSignedAt"), "<null>");  // unsigned
  // Times are compared as text, so this holds when both use the same fixed-width format.
  EXPECT_LE(Text(report, "startedAt"), Text(report, "endedAt"));
  // Naming Charts alone gives five rows, in this order.
  EXPECT_THAT(RowSummaries(report),
              testing::ElementsAre("LogViewer|install|installed|1|started|ended",
                                   "Log|install|installed|1|started|ended",
                                   "Desk|install|installed|1|started|ended",
                                   "Reports|install|installed|1|started|ended",
                                   "Charts|install|installed|1|started|ended"));
  // Bytes: each row's download, the run's total in the metrics.
  uint64_t total = 0;
  for (const json::Value& row : report.Find("rows")->Elements()) {
    // stoull throws on "<missing>" or "<null>", so a row without bytes fails the test.
    const uint64_t bytes = std::stoull(Text(row, "bytes"));
    EXPECT_GT(bytes, 0u) << Text(row, "name");
    if (Text(row, "name") == "Charts")
      EXPECT_EQ(bytes, std::filesystem::file_size(Root() / "Charts.dll"));
    total += bytes;
  }
  std::map<std::string, std::string> samples = Samples(metrics);
  // The run's total must equal the sum of every row's bytes.
  EXPECT_EQ(samples["orva_install_last_run_bytes"], std::to_string(total));
  EXPECT_EQ(samples["orva_install_last_run_outcome{outcome=\"success\"}"], "1");
  EXPECT_EQ(samples["orva_install_last_run_outcome{outcome=\"up-to-date\"}"], "0");
  EXPECT_EQ(samples["orva_install_last_run_rows{state=\"installed\"}"], "5");
  EXPECT_EQ(samples["orva_install_last_run_exit_status"], "0");
  // count is used because operator[] would insert an empty value for a missing key; an unsigned
  // catalogue has no signed-time sample.
  EXPECT_EQ(samples.count("orva_install_catalogue_signed_time_seconds"), 0u);
  struct stat st {};
  ASSERT_EQ(::stat(metrics.c_str(), &st), 0);
  // The 07777 mask drops the file-type bits and keeps the permissions along with setuid, setgid
  // and sticky.
  EXPECT_EQ(st.st_mode & 07777, 0644u) << "node_exporter reads it as another user";

  const ChildResult second = Run(args);
  ASSERT_EQ(second.status, 0) << second.err;
  // Every row of the second run is up to date, with 0 attempts, no start time and an end time.
  EXPECT_THAT(RowSummaries(Report()),
              testing::Each(testing::MatchesRegex(".*\\|up to date\\|up-to-date\\|0\\|-\\|ended")));
  samples = Samples(metrics);
  EXPECT_EQ(samples["orva_install_last_run_outcome{outcome=\"success\"}"], "0");
  EXPECT_EQ(samples["orva_install_last_run_outcome{outcome=\"up-to-date\"}"], "1");
  EXPECT_EQ(samples["orva_install_last_run_rows{state=\"up-to-date\"}"], "4");
  EXPECT_EQ(samples["orva_install_last_run_rows{state=\"installed\"}"], "0");
  EXPECT_EQ(samples["orva_install_last_run_bytes"], "0");
}

// Standard error that is the journal gets each line's priority; any other
// standard error gets none.
class CliJournalTest : public CliRunTest, public ::testing::WithParamInterface<bool> {
 protected:
  // JOURNAL_STREAM is set in this process's environment, which the child inherits, so it is
  // removed before the next test.
  void TearDown() override {
    ::unsetenv("JOURNAL_STREAM");
    CliRunTest::TearDown();
  }
};

TEST_P(CliJournalTest, LinesCarryTheirPriorityOnlyInTheJournal) {
  const bool journal = GetParam();
  Publish();
  // The child's standard error is this file (CliChild truncates, keeping the inode).
  const std::filesystem::path err = Dir() / "cli.err";
  // Created or emptied first, so the file has an inode to stat before the child starts; the child
  // reopens it with O_TRUNC, which keeps the device and inode.
  std::ofstream(err).close();
  struct stat st {};
  ASSERT_EQ(::stat(err.c_str(), &st), 0);
  // The value has the form device:inode. When journal is false, "1:1" is set instead, which the
  // test expects not to match the child's standard error.
  const std::string stream = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  ::setenv("JOURNAL_STREAM", journal ? stream.c_str() : "1:1", 1);

  // An unknown module gives usage status 2, with both a warning line and an error line on standard
  // error.
  const ChildResult result = Run({"--module", "Nope", "--no-db-check"});
  EXPECT_EQ(result.status, 2);
  const std::string warning = "orva-install: the catalogue is not verified";
  const std::string error = "orva-install: The catalogue has no module named \"Nope\"";
  std::istringstream lines(result.err);
  std::vector<std::string> got;
  for (std::string line; std::getline(lines, line);) got.push_back(line);
  // <4> and <3> are the syslog priorities for warning and error.
  EXPECT_THAT(got, testing::Contains(testing::StartsWith((journal ? "<4>" : "") + warning)));
  EXPECT_THAT(got, testing::Contains(testing::StartsWith((journal ? "<3>" : "") + error)));
  // Without the journal, no line may carry any priority prefix.
  if (!journal) EXPECT_THAT(result.err, testing::Not(HasSubstr("<")));
}

INSTANTIATE_TEST_SUITE_P(Streams, CliJournalTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Journal" : "NotJournal"; });

}  // namespace
}  // namespace orva::test
