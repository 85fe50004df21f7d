#include "installer/progress_view.h"

#include "installer/install_manager.h"

namespace orva {

void IProgressView::RowChanged(int32_t record, const TRowState& state) {
  ShowRowCells(*this, ColumnMap, record, state);
}

void ShowRowCells(IProgressView& view, const TColumnMap& columns, int32_t record,
                  const TRowState& state) {
  // The error cell is marked as the row fails, before its status says so,
  // and stays marked whatever the row's last word.
  if (state.Phase == TRowPhase::Failed) {
    const TCellValue marked = int32_t{0};
    if (view.Value(record, columns.Error) != marked) view.SetValue(record, columns.Error, marked);
  }
  const TCellValue status = GridStatus(state);
  if (view.Value(record, columns.Status) != status) view.SetValue(record, columns.Status, status);
}

}  // namespace orva
