#include "app/cli/console_progress.h"

#include <algorithm>

#include "installer/install_manager.h"
#include "installer/text/printable.h"
#include "installer/text/rtf_reader.h"

namespace orva::cli {
namespace {

constexpr int kColumns = 4;

std::string CellText(const TCellValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  if (const auto* number = std::get_if<int32_t>(&value)) return std::to_string(*number);
  return {};
}

std::string Bar(int32_t percent) {
  const int width = 20;
  const int filled = std::clamp(percent, 0, 100) * width / 100;
  return "[" + std::string(filled, '#') + std::string(width - filled, ' ') + "] " +
         std::to_string(std::clamp(percent, 0, 100)) + "%";
}

std::string Fit(std::string text, size_t width) {
  if (text.size() > width) text = text.substr(0, width - 1) + "~";
  text.resize(width, ' ');
  return text;
}

}  // namespace

std::string StatusWord(const TCellValue& status) {
  const auto* code = std::get_if<int32_t>(&status);
  if (code == nullptr) return {};
  switch (*code) {
    case STATUS_QUEUED:
      return "queued";
    case STATUS_WORKING:
      return "working";
    case STATUS_DONE:
      return "done";
    case STATUS_FAILED:
      return "failed";
    case STATUS_CANCELLED:
      return "cancelled";
    default:
      return *code <= 100 ? "downloading" : "status " + std::to_string(*code);
  }
}

std::string KeptVersions(const TConsoleRow& row) {
  return "(" + (row.InstalledVersion.empty() ? std::string("no version") : row.InstalledVersion) +
         ", catalogue " +
         (row.CatalogueVersion.empty() ? std::string("no version") : row.CatalogueVersion) + ")";
}

std::string RowWord(const TConsoleRow& row) {
  const auto* code = std::get_if<int32_t>(&row.Status);
  if (row.Kept && code != nullptr && *code == STATUS_DONE) return "kept";
  if (row.Staged && code != nullptr && *code == STATUS_WORKING) return "staged";
  return StatusWord(row.Status);
}

TConsoleProgress::TConsoleProgress(TProgressMode mode, FILE* out, TRunLog* log)
    : mode_(mode), out_(out), log_(log) {}

void TConsoleProgress::SetRecordCount(int32_t count) {
  cells_.resize(static_cast<size_t>(std::max(count, 0)), std::vector<TCellValue>(kColumns));
  lastWord_.resize(cells_.size());
  staged_.resize(cells_.size());
  descriptions_.resize(cells_.size());
  kept_.resize(cells_.size());
  addresses_.resize(cells_.size());
  failedStep_.resize(cells_.size());
  bytes_.resize(cells_.size());
  retries_.resize(cells_.size());
  times_.resize(cells_.size());
  dirty_ = true;
}

TCellValue TConsoleProgress::Value(int32_t record, int32_t column) const {
  if (record < 0 || record >= RecordCount() || column < 0 || column >= kColumns) return {};
  return cells_[record][column];
}

void TConsoleProgress::SetValue(int32_t record, int32_t column, const TCellValue& value) {
  if (record < 0 || record >= RecordCount() || column < 0 || column >= kColumns) return;
  cells_[record][column] = value;
  dirty_ = true;
  if (column == ColumnMap.Description)
    descriptions_[record] = text::WithoutControlCharacters(text::RtfToPlainText(CellText(value)));
  if (column != ColumnMap.Status) return;
  const std::string word = RowWord(Row(record));
  if (word != lastWord_[record]) {
    lastWord_[record] = word;
    NoteTimes(record, word);
    ReportChange(record, word);
  }
}

void TConsoleProgress::RowStaged(int32_t record) {
  if (record < 0 || record >= RecordCount()) return;
  staged_[record] = true;
  // The status cell stays working: the word changes, so it is reported.
  SetValue(record, ColumnMap.Status, cells_[record][ColumnMap.Status]);
}

void TConsoleProgress::RowKept(int32_t record, const std::string& installedVersion,
                               const std::string& catalogueVersion) {
  if (record < 0 || record >= RecordCount()) return;
  kept_[record] = {true, text::WithoutControlCharacters(installedVersion),
                   text::WithoutControlCharacters(catalogueVersion)};
  dirty_ = true;
}

void TConsoleProgress::RowAddress(int32_t record, const std::string& address) {
  if (record < 0 || record >= RecordCount()) return;
  addresses_[record] = text::WithoutControlCharacters(address);
}

void TConsoleProgress::RowFailed(int32_t record, TRowStep step) {
  if (record < 0 || record >= RecordCount()) return;
  failedStep_[record] = step;
}

void TConsoleProgress::RowTransferred(int32_t record, uint64_t bytes) {
  if (record < 0 || record >= RecordCount()) return;
  bytes_[record] = bytes;
}

void TConsoleProgress::NoteTimes(int32_t record, const std::string& word) {
  TTimes& times = times_[record];
  const auto now = std::chrono::system_clock::now();
  if ((word == "working" || word == "downloading") && !times.Started) times.Started = now;
  if (word == "done" || word == "kept" || word == "failed" || word == "cancelled") {
    // A row with nothing to do ends without having started.
    times.Ended = now;
  }
}

TConsoleRow TConsoleProgress::Row(int32_t record) const {
  const auto& cells = cells_[record];
  const TKept& kept = kept_[record];
  return {text::WithoutControlCharacters(CellText(cells[ColumnMap.ModuleType])),
          descriptions_[record],
          cells[ColumnMap.Status],
          retries_[record],
          kept.Kept,
          kept.InstalledVersion,
          kept.CatalogueVersion,
          failedStep_[record] == TRowStep::Transfer ? addresses_[record] : std::string(),
          failedStep_[record],
          times_[record].Started,
          times_[record].Ended,
          staged_[record],
          bytes_[record]};
}

std::vector<TConsoleRow> TConsoleProgress::Rows() const {
  std::vector<TConsoleRow> rows;
  rows.reserve(cells_.size());
  for (int32_t i = 0; i < RecordCount(); ++i) rows.push_back(Row(i));
  return rows;
}

void TConsoleProgress::NoteRetry(int32_t record, int32_t retry, int32_t retries,
                                 const std::string& reason) {
  if (record < 0 || record >= RecordCount()) return;
  retries_[record] = std::max(retries_[record], retry);
  const TConsoleRow row = Row(record);
  const std::string line = row.Type + " " + row.Description + ": retry " + std::to_string(retry) +
                           " of " + std::to_string(retries) + " after: " + reason;
  if (log_ != nullptr) log_->Write(line);
  if (mode_ == TProgressMode::Lines && Printing()) {
    std::fprintf(out_, "%s\n", line.c_str());
    std::fflush(out_);
  }
}

void TConsoleProgress::RowUnfinished(int32_t record) {
  if (record < 0 || record >= RecordCount()) return;
  const TConsoleRow row = Row(record);
  const std::string line = row.Type + " " + row.Description +
                           ": an earlier run began it and did not finish it; installing it again";
  if (log_ != nullptr) log_->Write(line);
  if (mode_ != TProgressMode::Quiet) {
    std::fprintf(out_, "%s\n", line.c_str());
    std::fflush(out_);
  }
}

void TConsoleProgress::ProgramOutput(int32_t record, const std::string& program,
                                     const std::string& output) {
  if (record < 0 || record >= RecordCount()) return;
  const TConsoleRow row = Row(record);
  std::string text = row.Type + " " + row.Description + ": output of " + program + ":";
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    text += "\n  | " + text::WithoutControlCharacters(output.substr(start, end - start));
    start = end + 1;
  }
  if (log_ != nullptr) log_->Write(text);
  if (mode_ == TProgressMode::Lines && Printing()) {
    std::fprintf(out_, "%s\n", text.c_str());
    std::fflush(out_);
  }
}

void TConsoleProgress::ReportChange(int32_t record, const std::string& word) {
  if (word.empty()) return;
  TConsoleRow row = Row(record);
  std::string line = row.Type + " " + row.Description + ": " + word;
  if (word == "kept") line += " " + KeptVersions(row);
  if (word == "failed" && !row.Address.empty()) line += " (" + row.Address + ")";
  if (log_ != nullptr) log_->Write(line);
  if (mode_ == TProgressMode::Lines && Printing()) {
    std::fprintf(out_, "%s\n", line.c_str());
    std::fflush(out_);
  }
}

bool TConsoleProgress::Printing() {
  if (!outClosed_ && std::ferror(out_)) {
    // Nobody reads the output any more: the run goes on, its printing ends.
    outClosed_ = true;
    if (log_ != nullptr)
      log_->Write("standard output cannot be written; progress no longer printed");
  }
  return !outClosed_;
}

void TConsoleProgress::Refresh() {
  if (mode_ != TProgressMode::Table || !dirty_ || !Printing()) return;
  dirty_ = false;
  std::string screen;
  // Move back over the previous drawing and overwrite it line by line.
  if (drawnLines_ > 0) screen += "\x1b[" + std::to_string(drawnLines_) + "F";
  for (const TConsoleRow& row : Rows()) {
    std::string status = RowWord(row);
    if (status == "downloading") status = Bar(std::get<int32_t>(row.Status));
    if (status == "kept") status += " " + KeptVersions(row);
    screen += Fit(row.Type, 9) + " " + Fit(row.Description, 44) + " " + status + "\x1b[K\n";
  }
  drawnLines_ = RecordCount();
  std::fputs(screen.c_str(), out_);
  std::fflush(out_);
}

}  // namespace orva::cli
