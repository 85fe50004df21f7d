/*
 * Turns a run's outcome into the JSON report of format 2 and writes it to disk. ReportJson builds
 * one object for the run from its TRunContext, then one object per row through RowJson. RowJson
 * pairs each row with its TRowPlan and uses ReportWords to word the row's state. The errors follow
 * as plain strings in the order they were reported. WriteReport serialises the result and replaces
 * the file in one step, owner-only.
 */
#include "app/cli/run_report.h"

#include <ctime>

#include "core/error.h"
#include "installer/row_wording.h"
#include "integrity/catalogue_trust.h"
#include "json/json_value.h"
#include "json/json_writer.h"
#include "os/files.h"

namespace orva::cli {
namespace {

json::Value Text(const std::string& text) { return json::Value::String(text); }

json::Value Number(int64_t number) { return json::Value::Number(std::to_string(number)); }

// An unset time becomes JSON null rather than an empty string.
json::Value TimeOrNull(const std::optional<std::chrono::system_clock::time_point>& when) {
  return when ? Text(IsoTime(*when)) : json::Value();
}

// The first of the run's errors that names the row's module: the engine ends
// each error of a row with "( <description> )".
std::string RowError(const TConsoleRow& row, const std::vector<std::string>& errors) {
  const std::string naming = "( " + row.Description + " )";
  for (const std::string& error : errors)
    if (error.find(naming) != std::string::npos) return error;
  return {};
}

json::Value RowJson(const TConsoleRow& row, const TRowPlan* plan,
                    const std::vector<std::string>& errors) {
  const TRowState& state = row.State;
  // Without a plan the action is empty, so ReportWords words the state alone.
  const TReportWords words = ReportWords(state, plan ? plan->Action : std::string());
  json::Value out = json::Value::Object();
  // Format 1, unchanged.
  out.Add("type", Text(row.Type));
  out.Add("description", Text(row.Description));
  out.Add("status", Number(words.Status));
  out.Add("statusWord", Text(words.StatusWord));
  if (!words.Address.empty()) out.Add("url", Text(words.Address));
  out.Add("retries", Number(state.Retry));
  // Format 2. The version names are those of `plan --json`.
  out.Add("name", Text(plan ? plan->Name : std::string()));
  out.Add("moduleType", Text(row.Type));
  out.Add("action", Text(plan ? plan->Action : std::string()));
  out.Add("state", Text(words.State));
  const bool kept = state.Phase == TRowPhase::Kept;
  // A kept row takes its versions from the row state; any other row takes them from the plan.
  // Without a plan they are empty.
  const std::string before = kept ? state.InstalledVersion : plan ? plan->InstalledBefore : "";
  const std::string catalogue = kept ? state.CatalogueVersion : plan ? plan->CatalogueVersion : "";
  out.Add("installedVersion", Text(before));
  // Without a plan the "after" version repeats the "before" version, so the member is never
  // missing.
  out.Add("installedVersionAfter", Text(plan ? plan->InstalledAfter : before));
  out.Add("version", Text(catalogue));
  out.Add("catalogueVersion", Text(catalogue));
  out.Add("startedAt", TimeOrNull(state.StartedAt));
  out.Add("endedAt", TimeOrNull(state.EndedAt));
  out.Add("attempts", Number(state.Attempts));
  out.Add("bytes", Number(static_cast<int64_t>(state.Bytes)));
  // Only failed rows carry a failure object; its message is empty when no error names the row.
  if (state.Phase == TRowPhase::Failed) {
    json::Value failure = json::Value::Object();
    failure.Add("address", Text(words.Address));
    failure.Add("message", Text(RowError(row, errors)));
    failure.Add("step", Text(words.Step));
    out.Add("failure", std::move(failure));
  }
  return out;
}

}  // namespace

std::string IsoTime(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto since = when.time_since_epoch();
  // duration_cast truncates, so the seconds drop the fraction and millis keeps the remainder. For
  // example, 90 061 500 ms since the epoch gives seconds 90061 and millis 500, and the text ends
  // in "T01:01:01.500Z".
  const std::time_t seconds = duration_cast<std::chrono::seconds>(since).count();
  const auto millis = duration_cast<milliseconds>(since).count() % 1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[96];
  // struct tm counts years from 1900 and months from 0, hence the +1900 and +1.
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(millis));
  return text;
}

std::string FinalState(const TConsoleRow& row, const TRowPlan* plan) {
  // The same wording as the row's "state" member in the report, so the two always agree.
  return ReportWords(row.State, plan ? plan->Action : std::string()).State;
}

std::string ReportJson(const TRunOutcome& outcome) {
  const TRunContext& run = outcome.Context;
  json::Value report = json::Value::Object();
  report.Add("formatVersion", Number(kReportFormatVersion));
  report.Add("outcome", Text(outcome.Outcome));
  report.Add("startedAt", Text(IsoTime(run.StartedAt)));
  report.Add("endedAt", Text(IsoTime(run.EndedAt)));
  report.Add("mirror", Text(run.Mirror));
  report.Add("installRoot", Text(run.InstallRoot));
  report.Add("hostName", Text(run.HostName));
  report.Add("programVersion", Text(run.ProgramVersion));
  // Both signature members are always present; they are null together when the catalogue was
  // unsigned.
  if (run.CatalogueSignedAt) {
    report.Add("catalogueSignedAt", Text(IsoTime(std::chrono::system_clock::time_point(
                                        std::chrono::seconds(*run.CatalogueSignedAt)))));
    report.Add("catalogueKeyId", Text(run.CatalogueKeyId));
  } else {
    report.Add("catalogueSignedAt", json::Value());
    report.Add("catalogueKeyId", json::Value());
  }
  report.Add("recovered", run.Recovered.empty() ? json::Value() : Text(run.Recovered));
  json::Value rows = json::Value::Array();
  // The plan is paired with the rows by index only when the two have equal length. Otherwise every
  // row is reported without a plan, with an empty name and action.
  const bool planned = outcome.Plan.size() == outcome.Rows.size();
  for (size_t i = 0; i < outcome.Rows.size(); ++i)
    rows.Add(RowJson(outcome.Rows[i], planned ? &outcome.Plan[i] : nullptr, outcome.Errors));
  report.Add("rows", std::move(rows));
  json::Value errors = json::Value::Array();
  for (const std::string& error : outcome.Errors) errors.Add(Text(error));
  report.Add("errors", std::move(errors));
  // The trailing newline ends the file as a text file.
  return json::Write(report) + "\n";
}

void WriteReport(const std::string& path, const TRunOutcome& outcome) {
  try {
    // Readable by its owner only, whatever an earlier report's mode was: the
    // report may hold addresses.
    os::WriteFileReplacing(path, ReportJson(outcome), 0600, os::TModeRule::Exact);
  } catch (const os::TFileError& e) {
    // The low-level file error becomes an orva::Error that names the path.
    throw Error("Cannot write the report " + path + ": " + e.Reason());
  }
}

}  // namespace orva::cli
