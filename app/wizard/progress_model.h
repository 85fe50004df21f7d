// The data behind the progress grid `DIView`: rows of four cells (module type,
// RTF description, status, error) that the install engine fills through
// IProgressView. All calls, the engine's included, happen on the GUI thread;
// the engine's workers reach it through IMainThread.
#pragma once

#include <QAbstractTableModel>
#include <array>
#include <vector>

#include "app/wizard/run_outcome.h"
#include "installer/progress_view.h"

namespace orva::wizard {

class TProgressModel final : public QAbstractTableModel, public IProgressView {
  Q_OBJECT

 public:
  static constexpr int kColumnCount = 4;
  // The cell's raw value (TCellValue) for delegates.
  static constexpr int CellValueRole = Qt::UserRole + 1;

  explicit TProgressModel(QObject* parent = nullptr);

  // IProgressView. Positions outside the table are ignored (Value gives an
  // empty cell).
  int32_t RecordCount() const override;
  void SetRecordCount(int32_t count) override;
  TCellValue Value(int32_t record, int32_t column) const override;
  void SetValue(int32_t record, int32_t column, const TCellValue& value) override;
  // Keeps the row's state and notes it in the row's trace; shows it in the
  // cells (ShowRowCells). A kept row's description gets the suffix "(Kept at
  // the installed version X, catalogue Y)", so that a kept file is not read
  // as installed; a declared length is told by lengthDeclared.
  void RowChanged(int32_t record, const TRowState& state) override;
  void NoteRetry(int32_t record, int32_t retry, int32_t retries,
                 const std::string& reason) override;

  void RowUnfinished(int32_t record) override;
  void ProgramOutput(int32_t record, const std::string& program,
                     const std::string& output) override;

  // Another view that receives every write too (the log's); nullptr for none.
  void SetMirror(IProgressView* mirror) { mirror_ = mirror; }

  // What each row went through, for the run's outcome.
  std::vector<TRowTrace> Traces() const;

  // QAbstractTableModel: read-only; DisplayRole gives the cell as text or number.
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 signals:
  // A row's download declared its length (no cell changes).
  void lengthDeclared(int row);

 private:
  // Gives a kept row's description the suffix that says so.
  void ShowKept(int32_t record, const TRowState& state);

  using Row = std::array<TCellValue, kColumnCount>;
  std::vector<Row> rows_;
  // Parallel to rows_: each row's statuses, kept file, address and retries.
  std::vector<TRowTrace> traces_;
  IProgressView* mirror_ = nullptr;
};

}  // namespace orva::wizard

Q_DECLARE_METATYPE(orva::TCellValue)
