// The command line's progress table: an in-memory grid the engine writes (on
// the main thread) and a renderer that shows it on a terminal as a table
// redrawn in place, elsewhere as one line per status change, or not at all.
// Every status change and every error also goes to the optional run log.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/cli/run_log.h"
#include "installer/progress_view.h"

namespace orva::cli {

enum class TProgressMode { Table, Lines, Quiet };

// The word for a status code: "queued", "working", "downloading", "done",
// "failed", "cancelled", or "" for an empty cell.
std::string StatusWord(const TCellValue& status);

struct TConsoleRow {
  std::string Type;
  std::string Description;  // plain text of the description cell
  TCellValue Status;
  int32_t Retries = 0;  // transfers of the row's module tried again
  // The module's existing file was kept (IProgressView::RowKept).
  bool Kept = false;
  std::string InstalledVersion;  // of the kept file; empty without one
  std::string CatalogueVersion;
  // The module's download address, credentials masked: only for a row that
  // failed at its transfer, the one step the address explains.
  std::string Address;
  // The step a failed row failed at; unset for a row that did not fail.
  std::optional<TRowStep> FailedStep;
  // When the row's work began (its first working or downloading status) and
  // when it reached its final status; unset for a row that never got there.
  std::optional<std::chrono::system_clock::time_point> StartedAt;
  std::optional<std::chrono::system_clock::time_point> EndedAt;
  // A staged run's row whose files wait for the commit (IProgressView::RowStaged).
  bool Staged = false;
  // What the row's download received (IProgressView::RowTransferred); 0
  // for a row that transferred nothing.
  uint64_t Bytes = 0;
};

// The word for a row's state: "kept" for a row that ended done with its file
// kept, "staged" for a staged row still working, otherwise StatusWord of its
// status.
std::string RowWord(const TConsoleRow& row);
// "(<installed version>, catalogue <version>)", "no version" for an empty one.
std::string KeptVersions(const TConsoleRow& row);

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
  void RowKept(int32_t record, const std::string& installedVersion,
               const std::string& catalogueVersion) override;
  void RowAddress(int32_t record, const std::string& address) override;
  void RowFailed(int32_t record, TRowStep step) override;
  void RowTransferred(int32_t record, uint64_t bytes) override;
  void RowUnfinished(int32_t record) override;
  void RowStaged(int32_t record) override;
  // To the log, and in lines mode to the output, each line indented.
  void ProgramOutput(int32_t record, const std::string& program,
                     const std::string& output) override;

  // Redraws the table when something changed since the last call (table mode).
  void Refresh();
  std::vector<TConsoleRow> Rows() const;

 private:
  TConsoleRow Row(int32_t record) const;
  void ReportChange(int32_t record, const std::string& word);
  void NoteTimes(int32_t record, const std::string& word);
  // False once writing `out_` has failed (a pipe nobody reads).
  bool Printing();

  TProgressMode mode_;
  FILE* out_;
  TRunLog* log_;
  std::vector<std::vector<TCellValue>> cells_;
  // Each row's description as plain text, made when the cell is set: rows
  // are read on every status change, the catalogue's RTF parsed once.
  std::vector<std::string> descriptions_;
  struct TKept {
    bool Kept = false;
    std::string InstalledVersion;
    std::string CatalogueVersion;
  };
  std::vector<TKept> kept_;
  std::vector<std::string> addresses_;
  std::vector<std::optional<TRowStep>> failedStep_;
  std::vector<uint64_t> bytes_;
  std::vector<bool> staged_;
  std::vector<std::string> lastWord_;
  std::vector<int32_t> retries_;
  struct TTimes {
    std::optional<std::chrono::system_clock::time_point> Started;
    std::optional<std::chrono::system_clock::time_point> Ended;
  };
  std::vector<TTimes> times_;
  bool dirty_ = false;
  int drawnLines_ = 0;
  bool outClosed_ = false;
};

}  // namespace orva::cli
