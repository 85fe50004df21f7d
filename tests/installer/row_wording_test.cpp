// The wording table: every phase of a row, as the console, the log, the run
// report, the grid and the wizard's details word it.
#include "installer/row_wording.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orva {
namespace {

constexpr const char* kAddress = "https://mirror.example/files/Charts.dll";

TRowState State(TRowPhase phase) {
  TRowState state;
  state.Phase = phase;
  state.Address = kAddress;
  return state;
}

TRowState Downloading(std::optional<int32_t> percent) {
  TRowState state = State(TRowPhase::Downloading);
  state.Percent = percent;
  return state;
}

TRowState Staged(TRowPhase phase) {
  TRowState state = State(phase);
  state.FilesStaged = true;
  return state;
}

TRowState Kept(const std::string& installed, const std::string& catalogue) {
  TRowState state = State(TRowPhase::Kept);
  state.InstalledVersion = installed;
  state.CatalogueVersion = catalogue;
  return state;
}

TRowState Failed(TRowStep step) {
  TRowState state = State(TRowPhase::Failed);
  state.Step = step;
  state.Message = "it broke";
  return state;
}

struct TCase {
  const char* Name;
  TRowState State;
  const char* Action;  // the plan's word
  int32_t Cell;
  const char* Line;    // after "dll Charts: "
  const char* Report;  // the report's final state
  const char* ReportStep;
  const char* Grid;     // the wizard's cell words
  const char* Details;  // the wizard's final state
};

const std::vector<TCase>& Cases() {
  static const std::vector<TCase> cases{
      {"queued", State(TRowPhase::Queued), "install", 203, "queued", "not-started", "", "Queued",
       "not finished"},
      {"starting its transfer", Downloading(std::nullopt), "install", 202, "working", "not-started",
       "", "Working", "not finished"},
      {"downloading", Downloading(40), "install", 40, "downloading", "not-started", "",
       "Downloading, 40%", "not finished"},
      {"placing", State(TRowPhase::Placing), "install", 202, "working", "not-started", "",
       "Working", "not finished"},
      {"unpacking", State(TRowPhase::Unpacking), "update", 202, "working", "not-started", "",
       "Working", "not finished"},
      {"staged", Staged(TRowPhase::Staged), "install", 202, "staged", "not-started", "", "Working",
       "not finished"},
      {"setting up after the commit", Staged(TRowPhase::SettingUp), "install", 202, "staged",
       "not-started", "", "Working", "not finished"},
      {"running set-up", State(TRowPhase::SettingUp), "install", 202, "working", "not-started", "",
       "Working", "not finished"},
      {"installing its service", State(TRowPhase::InstallingService), "install", 202, "working",
       "not-started", "", "Working", "not finished"},
      {"starting its service", State(TRowPhase::StartingService), "update", 202, "working",
       "not-started", "", "Working", "not finished"},
      {"installed", State(TRowPhase::Done), "install", 200, "done", "installed", "", "Done",
       "installed"},
      {"updated", State(TRowPhase::Done), "update", 200, "done", "updated", "", "Done",
       "installed"},
      {"up to date", State(TRowPhase::UpToDate), "up-to-date", 200, "done", "up-to-date", "",
       "Done", "up to date"},
      {"skipped", State(TRowPhase::UpToDate), "skipped", 200, "done", "skipped", "", "Done",
       "up to date"},
      {"kept", Kept("3.1.5.0", "3.1.6.0"), "kept", 200, "kept (3.1.5.0, catalogue 3.1.6.0)", "kept",
       "", "Done", "kept"},
      {"kept without versions", Kept("", ""), "install", 200,
       "kept (no version, catalogue no version)", "kept", "", "Done", "kept"},
      {"kept, control characters", Kept("1\x1b[2J", "2"), "install", 200,
       "kept (1[2J, catalogue 2)", "kept", "", "Done", "kept"},
      {"failed transfer", Failed(TRowStep::Transfer), "install", 501,
       "failed (https://mirror.example/files/Charts.dll)", "failed", "transfer", "Failed",
       "failed"},
      {"failed placing", Failed(TRowStep::Placing), "install", 501, "failed", "failed", "placing",
       "Failed", "failed"},
      {"failed set-up", Failed(TRowStep::Setup), "update", 501, "failed", "failed", "set-up",
       "Failed", "failed"},
      {"failed service", Failed(TRowStep::Service), "install", 501, "failed", "failed", "service",
       "Failed", "failed"},
      {"cancelled", State(TRowPhase::Cancelled), "install", 404, "cancelled", "cancelled", "",
       "Cancelled", "cancelled"},
  };
  return cases;
}

TEST(RowWording, EveryPhaseReadsTheSameInEveryFrontEnd) {
  for (const TCase& c : Cases()) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(GridStatus(c.State), c.Cell);
    EXPECT_EQ(RowLine("dll", "Charts", c.State), std::string("dll Charts: ") + c.Line);
    const TReportWords report = ReportWords(c.State, c.Action);
    EXPECT_EQ(report.Status, c.Cell);
    EXPECT_EQ(report.StatusWord, RowWord(c.State));
    EXPECT_EQ(report.State, c.Report);
    EXPECT_EQ(report.Step, c.ReportStep);
    // Only a failed transfer names its address.
    const bool transferFailed = std::string(c.ReportStep) == "transfer";
    EXPECT_EQ(report.Address, transferFailed ? kAddress : "");
    EXPECT_EQ(GridWords(c.State), c.Grid);
    EXPECT_EQ(DetailsStateWords(c.State), c.Details);
    // A final phase is the row's last, and only a finished row has its module.
    const bool final = std::string(c.Details) != "not finished";
    EXPECT_EQ(IsFinal(c.State.Phase), final);
    EXPECT_EQ(IsFinished(c.State.Phase),
              final && c.State.Phase != TRowPhase::Failed && c.State.Phase != TRowPhase::Cancelled);
  }
}

// What may follow what: a finished row stays finished, a failed row is
// never done, and the run's cancel may still end a failed or working row.
TEST(RowState, AFinishedRowStaysFinishedAndAFailedOneIsNeverDone) {
  using P = TRowPhase;
  const struct {
    P From, To;
    bool May;
  } pairs[] = {
      {P::Done, P::Cancelled, false},
      {P::Kept, P::Cancelled, false},
      {P::UpToDate, P::Cancelled, false},
      {P::Done, P::Failed, false},
      {P::Failed, P::Done, false},
      {P::Failed, P::Kept, false},
      {P::Failed, P::SettingUp, false},
      {P::Cancelled, P::Done, false},
      {P::Cancelled, P::Failed, false},
      {P::Failed, P::Cancelled, true},
      {P::SettingUp, P::Failed, true},
      {P::Downloading, P::Cancelled, true},
      {P::Staged, P::SettingUp, true},
      {P::StartingService, P::Done, true},
      {P::Downloading, P::Downloading, true},
  };
  for (const auto& pair : pairs)
    EXPECT_EQ(MayFollow(pair.From, pair.To), pair.May)
        << static_cast<int>(pair.From) << " -> " << static_cast<int>(pair.To);
}

TEST(RowWording, GridCellsAndRetriesKeepTheirWords) {
  // Raw cells as the grid may hold them: a percent out of range is shown in range.
  EXPECT_EQ(GridStatusWords(-5), "Downloading, 0%");
  EXPECT_EQ(GridStatusWords(100), "Downloading, 100%");
  EXPECT_EQ(GridStatusWords(150), "");
  EXPECT_EQ(RetryLine("dll", "Charts", 1, 3, "HTTP 503"),
            "dll Charts: retry 1 of 3 after: HTTP 503");
  EXPECT_EQ(DetailsStepWords(TRowStep::Transfer), "download");
  EXPECT_EQ(DetailsStepWords(TRowStep::Placing), "placing the file");
  EXPECT_EQ(DetailsStepWords(TRowStep::Unpacking), "unpacking");
  EXPECT_EQ(DetailsStepWords(TRowStep::Setup), "running the set-up program");
  EXPECT_EQ(DetailsStepWords(TRowStep::Service), "installing the service");
}

}  // namespace
}  // namespace orva
