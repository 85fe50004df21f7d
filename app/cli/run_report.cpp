#include "app/cli/run_report.h"

#include "core/error.h"
#include "json/json_writer.h"
#include "os/files.h"

namespace orva::cli {

std::string ReportJson(const TRunOutcome& outcome) {
  std::string out = "{\"outcome\":";
  json::AppendQuoted(out, outcome.Outcome);
  out += ",\"rows\":[";
  for (size_t i = 0; i < outcome.Rows.size(); ++i) {
    const TConsoleRow& row = outcome.Rows[i];
    out += i ? ",{" : "{";
    out += "\"type\":";
    json::AppendQuoted(out, row.Type);
    out += ",\"description\":";
    json::AppendQuoted(out, row.Description);
    out += ",\"status\":";
    if (const auto* code = std::get_if<int32_t>(&row.Status))
      out += std::to_string(*code);
    else
      out += "null";
    out += ",\"statusWord\":";
    json::AppendQuoted(out, RowWord(row));
    if (RowWord(row) == "failed" && !row.Address.empty()) {
      out += ",\"url\":";
      json::AppendQuoted(out, row.Address);
    }
    if (row.Kept) {
      out += ",\"installedVersion\":";
      json::AppendQuoted(out, row.InstalledVersion);
      out += ",\"catalogueVersion\":";
      json::AppendQuoted(out, row.CatalogueVersion);
    }
    out += ",\"retries\":" + std::to_string(row.Retries);
    out += "}";
  }
  out += "],\"errors\":[";
  for (size_t i = 0; i < outcome.Errors.size(); ++i) {
    if (i) out += ",";
    json::AppendQuoted(out, outcome.Errors[i]);
  }
  out += "]}\n";
  return out;
}

void WriteReport(const std::string& path, const TRunOutcome& outcome) {
  try {
    // Readable by its owner only, whatever an earlier report's mode was: the
    // report may hold addresses.
    os::WriteFileReplacing(path, ReportJson(outcome), 0600, os::TModeRule::Exact);
  } catch (const os::TFileError& e) {
    throw Error("Cannot write the report " + path + ": " + e.Reason());
  }
}

}  // namespace orva::cli
