// SIGINT, SIGTERM and SIGHUP during a download: the run is cancelled through the
// engine, completes (rows marked cancelled, temporary files removed) and the
// command exits with 5.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "tests/app/cli/run/cli_run_fixture.h"

namespace orva::test {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

class CliCancelTest : public CliRunTest, public ::testing::WithParamInterface<int> {};

TEST_P(CliCancelTest, SignalMidDownloadCancelsTheRun) {
  Publish();
  // Charts trickles in for several seconds: 120 pieces of 100 bytes.
  HttpResponse slow = HttpResponse::Text(std::string(12000, 'c'));
  slow.Pieces.assign(119, 100);
  server_.Route("/files/Charts.dll", slow);

  CliChild child(
      RunArgs({"--module", "Charts", "--no-db-check", "--report", ReportPath().string()}), Dir());
  const std::string downloading = "dll Charts and dashboards: downloading";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (child.Out().find(downloading) == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_THAT(child.Out(), HasSubstr(downloading));
  child.Signal(GetParam());
  const ChildResult result = child.Wait();

  EXPECT_EQ(result.status, 5) << result.err;
  EXPECT_THAT(result.out, HasSubstr("dll Charts and dashboards: cancelled\n"));
  EXPECT_THAT(result.out, testing::EndsWith("Installation cancelled.\n"));
  const json::Value report = Report();
  EXPECT_EQ(ReportOutcome(report), "cancelled");
  const std::vector<std::string> rows = ReportRows(report);
  EXPECT_THAT(rows, Contains("dll|Charts and dashboards|404|cancelled"));
  EXPECT_THAT(rows, Not(Contains(HasSubstr("|failed"))));
  // The only errors are the engine's note that a transfer was aborted.
  EXPECT_THAT(ReportErrors(report), testing::Each(HasSubstr("Operation aborted")));
  EXPECT_FALSE(std::filesystem::exists(Root() / "Charts.dll"));
  EXPECT_THAT(TempFiles(), testing::IsEmpty());
}

std::string SignalName(const ::testing::TestParamInfo<int>& signal) {
  return signal.param == SIGINT ? "SIGINT" : signal.param == SIGTERM ? "SIGTERM" : "SIGHUP";
}

INSTANTIATE_TEST_SUITE_P(Signals, CliCancelTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         SignalName);

}  // namespace
}  // namespace orva::test
