// The one table of words for a row's state (row_state.h): the command line's
// progress lines and its log, the run report's row fields, and the wizard's
// status cell and details. Every front end words a row through it, so a row
// reads the same everywhere and a new phase is worded in one place.
//
// The texts are those the programs have always printed: the console says
// "queued", "working", "downloading", "staged", "done", "kept", "failed" or
// "cancelled"; a kept row adds "(<installed version>, catalogue <version>)";
// a failed row adds its download address only when its transfer failed.
//
// Plain functions over values; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "installer/row_state.h"

namespace orva {

// The console's and the log's word for the state. A row at work on its
// transfer says "downloading" once the transfer knows its percent and
// "working" before; every later step of work is "working", or "staged" for a
// staged run's row whose files are staged; "done" covers up to date.
std::string_view RowWord(const TRowState& state);

// "(<installed version>, catalogue <version>)", "no version" for an empty one.
std::string KeptVersions(const TRowState& state);

// The address worth naming for the row: a failed transfer's, else empty.
std::string FailureAddress(const TRowState& state);

// The progress line of the console and the log: "<type> <description>:
// <word>", then the kept versions or a failed transfer's address in brackets.
// `type` and `description` as the front end shows them (plain text).
std::string RowLine(const std::string& type, const std::string& description,
                    const TRowState& state);

// "<type> <description>: retry <retry> of <retries> after: <reason>".
std::string RetryLine(const std::string& type, const std::string& description, int32_t retry,
                      int32_t retries, const std::string& reason);

// The run report's words for a row. `action` is the plan's word for it
// ("install", "update", "kept", "skipped", ...; empty when not known).
struct TReportWords {
  int32_t Status = 0;      // the grid's status code
  std::string StatusWord;  // RowWord
  // "installed", "updated", "up-to-date", "kept", "skipped", "failed",
  // "cancelled" or "not-started".
  std::string State;
  std::string Address;  // FailureAddress; only a failed row has one
  std::string Step;     // a failed row's step ("transfer", ...); empty otherwise
};
TReportWords ReportWords(const TRowState& state, std::string_view action);

// The wizard's words for a status cell, for those who cannot see its icon or
// bar: "Downloading, 40%" for a percent (limited to 0..100), "Queued",
// "Working", "Done", "Failed", "Cancelled"; empty for a code without an icon.
std::string GridStatusWords(int32_t code);
// GridStatusWords of the state's cell.
std::string GridWords(const TRowState& state);

// The wizard's details: the row's final state, "installed", "up to date",
// "kept", "failed", "cancelled", or "not finished" for a row still at work.
std::string DetailsStateWords(const TRowState& state);
// Where a row failed: "download", "placing the file", "unpacking", "running
// the set-up program", "installing the service".
std::string DetailsStepWords(TRowStep step);

}  // namespace orva
