/*
 * Keeps a grid of four cells per record plus each row's latest state, and turns them into console
 * output in one of three modes. The engine calls SetRecordCount first, then SetValue and
 * RowChanged. RowChanged stores a copy of the state with control characters removed, and reports a
 * line only when the row's word changes. Refresh redraws the whole table in place with terminal
 * escape codes when anything changed. Printing stops console output once writing has failed, while
 * the log keeps receiving lines.
 */
#include "app/cli/console_progress.h"

#include <algorithm>

#include "installer/install_manager.h"
#include "installer/row_wording.h"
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

// The percent is clamped to 0..100 for both the bar and the number; e.g. 37 gives 37*20/100 = 7
// '#' and 13 spaces, then "37%".
std::string Bar(int32_t percent) {
  const int width = 20;
  const int filled = std::clamp(percent, 0, 100) * width / 100;
  return "[" + std::string(filled, '#') + std::string(width - filled, ' ') + "] " +
         std::to_string(std::clamp(percent, 0, 100)) + "%";
}

// Pads or cuts to exactly `width` bytes, marking a cut with '~'; e.g. "installer" at width 5 gives
// "inst~".
std::string Fit(std::string text, size_t width) {
  if (text.size() > width) text = text.substr(0, width - 1) + "~";
  text.resize(width, ' ');
  return text;
}

}  // namespace

TConsoleProgress::TConsoleProgress(TProgressMode mode, FILE* out, TRunLog* log)
    : mode_(mode), out_(out), log_(log) {}

void TConsoleProgress::SetRecordCount(int32_t count) {
  // A negative count is taken as zero. Existing rows keep their values, new rows get four empty
  // cells, and the other per-row vectors follow, so every index below RecordCount is valid in
  // each.
  cells_.resize(static_cast<size_t>(std::max(count, 0)), std::vector<TCellValue>(kColumns));
  lastWord_.resize(cells_.size());
  descriptions_.resize(cells_.size());
  states_.resize(cells_.size());
  dirty_ = true;
}

TCellValue TConsoleProgress::Value(int32_t record, int32_t column) const {
  // An out-of-range record or column gives a default-constructed value instead of failing.
  if (record < 0 || record >= RecordCount() || column < 0 || column >= kColumns) return {};
  return cells_[record][column];
}

void TConsoleProgress::SetValue(int32_t record, int32_t column, const TCellValue& value) {
  if (record < 0 || record >= RecordCount() || column < 0 || column >= kColumns) return;
  cells_[record][column] = value;
  dirty_ = true;
  if (column == ColumnMap.Description)
    descriptions_[record] = text::WithoutControlCharacters(text::RtfToPlainText(CellText(value)));
}

void TConsoleProgress::RowChanged(int32_t record, const TRowState& state) {
  if (record < 0 || record >= RecordCount()) return;
  // Catalogue texts and addresses reach a terminal and the report without
  // control characters.
  TRowState& kept = states_[record];
  kept = state;
  kept.Address = text::WithoutControlCharacters(state.Address);
  kept.InstalledVersion = text::WithoutControlCharacters(state.InstalledVersion);
  kept.CatalogueVersion = text::WithoutControlCharacters(state.CatalogueVersion);
  ShowRowCells(*this, ColumnMap, record, state);
  dirty_ = true;
  const std::string word(RowWord(kept));
  // Only a change of word reaches the log or the lines output; any other change only marks the
  // table dirty for the next Refresh.
  if (word == lastWord_[record]) return;
  lastWord_[record] = word;
  ReportChange(record);
}

TConsoleRow TConsoleProgress::Row(int32_t record) const {
  // No bounds check here: every caller has already checked the record.
  return {text::WithoutControlCharacters(CellText(cells_[record][ColumnMap.ModuleType])),
          descriptions_[record], states_[record]};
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
  const TConsoleRow row = Row(record);
  const std::string line = RetryLine(row.Type, row.Description, retry, retries, reason);
  if (log_ != nullptr) log_->Write(line);
  // Retries reach the console only in lines mode, never in table or quiet mode.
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
  // Unlike retries and row changes, this notice is printed in table mode as well as lines mode.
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
  // Each line of the output becomes an indented "  | " line; e.g. "a\nb\n" gives two lines,
  // because the loop ends once start passes the last newline. An empty output leaves only the
  // heading.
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

void TConsoleProgress::ReportChange(int32_t record) {
  const TConsoleRow row = Row(record);
  const std::string line = RowLine(row.Type, row.Description, row.State);
  if (log_ != nullptr) log_->Write(line);
  if (mode_ == TProgressMode::Lines && Printing()) {
    std::fprintf(out_, "%s\n", line.c_str());
    std::fflush(out_);
  }
}

bool TConsoleProgress::Printing() {
  // The stream's error flag is checked on each call; after the first failure printing stays off,
  // and the log gets a single note.
  if (!outClosed_ && std::ferror(out_)) {
    // Nobody reads the output any more: the run goes on, its printing ends.
    outClosed_ = true;
    if (log_ != nullptr)
      log_->Write("standard output cannot be written; progress no longer printed");
  }
  return !outClosed_;
}

void TConsoleProgress::Refresh() {
  // Draws only in table mode, and only after SetRecordCount, SetValue or RowChanged marked a
  // change.
  if (mode_ != TProgressMode::Table || !dirty_ || !Printing()) return;
  dirty_ = false;
  std::string screen;
  // Move back over the previous drawing and overwrite it line by line.
  if (drawnLines_ > 0) screen += "\x1b[" + std::to_string(drawnLines_) + "F";
  for (const TConsoleRow& row : Rows()) {
    std::string status(RowWord(row.State));
    // A downloading row with a known percent shows a bar instead of its word; a kept row adds its
    // versions after its word.
    if (row.State.Phase == TRowPhase::Downloading && row.State.Percent)
      status = Bar(*row.State.Percent);
    if (row.State.Phase == TRowPhase::Kept) status += " " + KeptVersions(row.State);
    // Columns are cut to 9 and 44 bytes, and "\x1b[K" clears what is left of a longer earlier
    // line.
    screen += Fit(row.Type, 9) + " " + Fit(row.Description, 44) + " " + status + "\x1b[K\n";
  }
  // The next Refresh moves the cursor up this many lines; e.g. 3 rows give "\x1b[3F".
  drawnLines_ = RecordCount();
  std::fputs(screen.c_str(), out_);
  std::fflush(out_);
}

}  // namespace orva::cli
