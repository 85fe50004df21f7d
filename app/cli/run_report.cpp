#include "app/cli/run_report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/error.h"
#include "installer/os/posix/unique_fd.h"
#include "json/json_writer.h"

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
    json::AppendQuoted(out, StatusWord(row.Status));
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
  const std::string text = ReportJson(outcome);
  // Through a hidden temporary file created exclusively beside the report,
  // readable by its owner only (the report may hold addresses), renamed over
  // the report: a link at the report's name is replaced, never followed.
  try {
    os::posix::TempFileBeside temp(path);
    if (!os::posix::WriteAll(temp.fd(), text.data(), text.size()) || !temp.Commit())
      throw Error(std::strerror(errno));
  } catch (const Error& e) {
    throw Error("Cannot write the report " + path + ": " + e.what());
  }
}

}  // namespace orva::cli
