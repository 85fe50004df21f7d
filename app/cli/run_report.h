// The JSON report of a run: its outcome, every row with its final status, and
// the errors as plain text in the order they were reported.
#pragma once

#include <string>
#include <vector>

#include "app/cli/console_progress.h"

namespace orva::cli {

struct TRunOutcome {
  std::string Outcome;  // "up-to-date", "success", "failed" or "cancelled"
  std::vector<TConsoleRow> Rows;
  std::vector<std::string> Errors;  // plain text
};

std::string ReportJson(const TRunOutcome& outcome);
// Writes the report atomically; throws orva::Error when it cannot.
void WriteReport(const std::string& path, const TRunOutcome& outcome);

}  // namespace orva::cli
