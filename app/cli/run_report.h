// The JSON report of a run (format 2): what the run was (times, mirror,
// catalogue signature, install root, host, program version), its outcome,
// every row with its plan and its final state, the errors as plain text
// in the order they were reported, and what the repair of an interrupted
// staged run did first. The schema shipped as
// run-report.schema.json describes it; format 1's members are all kept.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/cli/console_progress.h"

namespace orva::cli {

inline constexpr int kReportFormatVersion = 2;

// The run as a whole; filled in as the run learns it, so a run that ends
// early reports what it knew.
struct TRunContext {
  std::chrono::system_clock::time_point StartedAt;
  std::chrono::system_clock::time_point EndedAt;
  std::string Mirror;  // credentials masked
  std::string InstallRoot;
  std::string HostName;
  std::string ProgramVersion;
  std::optional<int64_t> CatalogueSignedAt;  // Unix seconds; unset when unsigned
  std::string CatalogueKeyId;                // of the verifying key; empty when unsigned
  // What the repair of an interrupted staged run did before this run; empty
  // when there was nothing to repair.
  std::string Recovered;
};

// What the plan said of a row before the run, and the root after it.
struct TRowPlan {
  std::string Name;
  std::string Action;  // as `plan` words it: "install", "update", "kept", ...
  std::string CatalogueVersion;
  std::string InstalledBefore;  // empty when nothing was installed
  std::string InstalledAfter;
};

struct TRunOutcome {
  // "up-to-date", "success", "failed", "cancelled", or "unchanged": a staged
  // run that failed or was cancelled and changed nothing under the root.
  std::string Outcome;
  std::vector<TConsoleRow> Rows;
  std::vector<std::string> Errors;  // plain text
  TRunContext Context;
  std::vector<TRowPlan> Plan;  // parallel to Rows; empty when not known
};

// The final state of a row as one word: "installed", "updated",
// "up-to-date", "kept", "skipped", "failed", "cancelled" or "not-started".
std::string FinalState(const TConsoleRow& row, const TRowPlan* plan);

// "2026-12-15T20:55:08.123Z".
std::string IsoTime(std::chrono::system_clock::time_point when);

std::string ReportJson(const TRunOutcome& outcome);
// Writes the report atomically; throws orva::Error when it cannot.
void WriteReport(const std::string& path, const TRunOutcome& outcome);

}  // namespace orva::cli
