// The command line's progress table: an in-memory grid the engine writes (on
// the main thread) and a renderer that shows it on a terminal as a table
// redrawn in place, elsewhere as one line per status change, or not at all.
// Every change of a row's word and every error also goes to the optional run
// log. The words are the wording table's (installer/row_wording.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/cli/run_log.h"
#include "installer/progress_view.h"
#include "installer/row_state.h"

namespace orva::cli {

enum class TProgressMode { Table, Lines, Quiet };

// A row as the console saw it: its type and description as plain text and
// its latest state (row_state.h), worded by row_wording.h.
struct TConsoleRow {
  std::string Type;
  std::string Description;  // plain text of the description cell
  TRowState State;
};

class TConsoleProgress : public IProgressView {
 public:
  TConsoleProgress(TProgressMode mode, FILE* out, TRunLog* log);

  int32_t RecordCount() const override { return static_cast<int32_t>(cells_.size()); }
  void SetRecordCount(int32_t count) override;
  TCellValue Value(int32_t record, int32_t column) const override;
  void SetValue(int32_t record, int32_t column, const TCellValue& value) override;
  // Only the table draws a transfer's percent; lines and quiet show words.
  bool ShowsPercent() const override { return mode_ == TProgressMode::Table; }
  void NoteRetry(int32_t record, int32_t retry, int32_t retries,
                 const std::string& reason) override;
  // Keeps the row's state and cells; a change of its word (RowWord) is a
  // line of the log, and in lines mode of the output.
  void RowChanged(int32_t record, const TRowState& state) override;
  void RowUnfinished(int32_t record) override;
  // To the log, and in lines mode to the output, each line indented.
  void ProgramOutput(int32_t record, const std::string& program,
                     const std::string& output) override;

  // Redraws the table when something changed since the last call (table mode).
  void Refresh();
  std::vector<TConsoleRow> Rows() const;

 private:
  TConsoleRow Row(int32_t record) const;
  void ReportChange(int32_t record);
  // False once writing `out_` has failed (a pipe nobody reads).
  bool Printing();

  TProgressMode mode_;
  FILE* out_;
  TRunLog* log_;
  std::vector<std::vector<TCellValue>> cells_;
  // Each row's description as plain text, made when the cell is set: rows
  // are read on every status change, the catalogue's RTF parsed once.
  std::vector<std::string> descriptions_;
  std::vector<TRowState> states_;
  std::vector<std::string> lastWord_;
  bool dirty_ = false;
  int drawnLines_ = 0;
  bool outClosed_ = false;
};

}  // namespace orva::cli
