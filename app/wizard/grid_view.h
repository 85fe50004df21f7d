// The look shared by the progress grid `DIView` and the error list
// `ErrorView`: read-only, no header, no grid lines, whole-row selection, cells
// never take focus, even rows RGB(249,249,249) and the selected row
// RGB(242,242,242). No horizontal scroll bar (long texts are elided, whole
// in their tooltip); a vertical one only while rows are out of sight.
#pragma once

#include <QColor>
#include <QTableView>
#include <vector>

namespace orva::wizard {

// Row backgrounds, painted by the cell painters (rows counted from 0).
inline const QColor kEvenRowColor{249, 249, 249};
inline const QColor kOddRowColor{255, 255, 255};
inline const QColor kSelectedRowColor{242, 242, 242};

class TGridView final : public QTableView {
  Q_OBJECT

 public:
  explicit TGridView(QWidget* parent = nullptr);

  // Fixed widths per column; the column `stretchColumn` takes the width left
  // so that the columns fill the grid. Any other column of width 0 is hidden.
  void SetColumnWidths(const std::vector<int>& widths, int stretchColumn);
};

}  // namespace orva::wizard
