/*
 * Sets up a QTableView as a header-less, read-only grid with single whole-row selection and fixed
 * 20-pixel rows. Callers give it per-column widths, with one column stretched to fill the rest.
 */
#include "app/wizard/grid_view.h"

#include <QHeaderView>

namespace orva::wizard {

TGridView::TGridView(QWidget* parent) : QTableView(parent) {
  horizontalHeader()->hide();
  verticalHeader()->hide();
  verticalHeader()->setDefaultSectionSize(20);
  // Fixed mode keeps every row 20 pixels high whatever its content.
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  setShowGrid(false);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // NoFocus keeps cells from drawing a focus frame or taking key presses; rows are selected with
  // the mouse.
  setFocusPolicy(Qt::NoFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Rows beyond the bottom must stay reachable: a scroll bar appears then.
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setWordWrap(false);
  setFrameShape(QFrame::NoFrame);

  // Row colours come from the cell painters; the space below the rows is white.
  QPalette colours = palette();
  // All three groups get the same colours, so the grid looks the same when the window is inactive
  // or the view is disabled.
  for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    colours.setColor(group, QPalette::Base, Qt::white);
    colours.setColor(group, QPalette::Text, Qt::black);
  }
  setPalette(colours);
}

void TGridView::SetColumnWidths(const std::vector<int>& widths, int stretchColumn) {
  QHeaderView* header = horizontalHeader();
  // A minimum of 0 lets resizeSection set widths narrower than the style's default minimum.
  header->setMinimumSectionSize(0);
  for (int column = 0; column < static_cast<int>(widths.size()); ++column) {
    const int width = widths[static_cast<size_t>(column)];
    // A width of 0 hides a column unless it is the stretch column. With widths {80, 0, 0} and
    // stretchColumn 2, column 1 is hidden and column 2 fills the rest. Columns past widths.size()
    // are left as they were.
    setColumnHidden(column, width == 0 && column != stretchColumn);
    if (column == stretchColumn) {
      header->setSectionResizeMode(column, QHeaderView::Stretch);
    } else {
      header->setSectionResizeMode(column, QHeaderView::Fixed);
      header->resizeSection(column, width);
    }
  }
}

}  // namespace orva::wizard
