// What became of each row of a run, as the completion page and its Details
// view tell it: every row's final state in words, for a failure the step it
// failed in, its download address and its message; the counts of the summary
// line; and the error entries the page lists. It is read from what the
// progress table learnt during the run (TRowTrace, one per row) and the
// run's error entries, so it knows nothing a front end could not see.
//
// Messages are shown with paths under the install root relative to it, so
// that the module's description at the end of an entry stays in sight. The
// run's cancel reaching a transfer ("Operation aborted" on a row that ends
// cancelled) is no error of that module: its row counts as cancelled and its
// entry is not listed. Plain functions over values; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "installer/progress_view.h"

namespace orva::wizard {

// One row as the progress table saw it.
struct TRowTrace {
  std::string Type;         // the module type cell
  std::string Description;  // the description cell's visible text
  // The row's status values in the order they came, a run of percentages as
  // its last one.
  std::vector<int32_t> Course;
  bool Kept = false;                 // its file was left as it was
  std::string Address;               // download address, credentials masked; empty without work
  int32_t Retries = 0;               // transfers of its module tried again
  std::optional<TRowStep> FailedAt;  // the step the engine named when it failed
  uint64_t Length = 0;               // the length its download declared; 0 while unknown
};

enum class TFinalState { Installed, UpToDate, Kept, Failed, Cancelled, Unfinished };

struct TRowOutcome {
  std::string Module;  // the row's description
  std::string Type;
  TFinalState State = TFinalState::Unfinished;
  std::string Step;     // for a failure: "download", "placing the file", ... (StepWords)
  std::string Address;  // for a failure: where its file was to come from
  std::string Message;  // for a failure: its error, paths relative to the root
};

struct TRunOutcome {
  std::vector<TRowOutcome> Rows;
  // The error entries to list (RTF, in the order reported), paths relative to
  // the root.
  std::vector<std::string> ListedErrors;
  int Installed = 0, UpToDate = 0, Kept = 0, Failed = 0, Cancelled = 0;
};

// "installed", "up to date", "kept", "failed", "cancelled", "not finished".
std::string StateWords(TFinalState state);
// "download", "placing the file", "unpacking", "running the set-up program",
// "installing the service".
std::string StepWords(TRowStep step);

// `rows` as the table holds them after the run, `errors` the run's entries
// (RTF) in order, `root` the install root.
TRunOutcome ReadRunOutcome(const std::vector<TRowTrace>& rows,
                           const std::vector<std::string>& errors, const std::string& root);

// "3 installed, 2 up to date, 0 kept, 1 failed, 30 cancelled".
std::string SummaryText(const TRunOutcome& outcome);

// `text` (plain or RTF) with "<root>/" taken off every path under the root.
std::string RootRelative(std::string text, const std::string& root);

}  // namespace orva::wizard
