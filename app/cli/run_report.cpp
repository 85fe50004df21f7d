#include "app/cli/run_report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/error.h"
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
  const std::string temp = path + ".tmp";
  FILE* file = std::fopen(temp.c_str(), "wb");
  bool ok = file != nullptr && std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (file != nullptr && std::fclose(file) != 0) ok = false;
  if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
    const std::string reason = std::strerror(errno);
    std::remove(temp.c_str());
    throw Error("Cannot write the report " + path + ": " + reason);
  }
}

}  // namespace orva::cli
