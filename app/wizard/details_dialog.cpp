/*
 * Builds a read-only table of a run's outcome, one row per TRowOutcome and six columns in TColumn
 * order. Above it sits a selectable label with the install root and the SummaryText. The Close
 * button rejects the dialog. Copied rows are built from the items' own texts, so a copy matches
 * what the table shows.
 */
#include "app/wizard/details_dialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/wizard/copy_actions.h"

namespace orva::wizard {
namespace {

// fromStdString reads the engine's std::string as UTF-8.
QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

TDetailsDialog::TDetailsDialog(const TRunOutcome& outcome, const std::string& root, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(QStringLiteral("Details"));
  resize(760, 420);
  auto* layout = new QVBoxLayout(this);
  auto* heading = new QLabel(Q("Install root: " + root + "\n" + SummaryText(outcome)), this);
  heading->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(heading);

  // Row count comes from outcome.Rows, so the loop below indexes Rows only within its size.
  table_ = new QTableWidget(static_cast<int>(outcome.Rows.size()), ColumnCount, this);
  table_->setAccessibleName(QStringLiteral("Modules"));
  table_->setHorizontalHeaderLabels(
      {"Module", "Type", "State", "Failed while", "Address", "Message"});
  table_->verticalHeader()->hide();
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setWordWrap(false);
  for (int row = 0; row < table_->rowCount(); ++row) {
    const TRowOutcome& shown = outcome.Rows[static_cast<size_t>(row)];
    // The order must match TColumn, because the header labels and the copy lambda use the same
    // positions.
    const QString cells[ColumnCount] = {
        Q(shown.Module), Q(shown.Type),    Q(StateWords(shown.State)),
        Q(shown.Step),   Q(shown.Address), Q(shown.Message)};
    for (int column = 0; column < ColumnCount; ++column) {
      auto* item = new QTableWidgetItem(cells[column]);
      item->setToolTip(cells[column]);  // long texts are elided in the cell
      // Without ItemIsEditable, cells can be selected and copied but not changed, in addition to
      // NoEditTriggers.
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      table_->setItem(row, column, item);
    }
  }
  table_->resizeColumnsToContents();
  // The last section then takes the width the fitted columns leave, so Message fills the rest of
  // the table.
  table_->horizontalHeader()->setStretchLastSection(true);
  // Empty cells are skipped. A row with module "a", type "lib", state "Installed" and the rest
  // empty copies as "a | lib | Installed".
  AddCopyActions(*table_, [this](const QModelIndex& first) {
    QStringList cells;
    for (int column = 0; column < ColumnCount; ++column)
      if (const QTableWidgetItem* item = table_->item(first.row(), column))
        if (!item->text().isEmpty()) cells << item->text();
    return cells.join(QStringLiteral(" | "));
  });
  layout->addWidget(table_, 1);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

}  // namespace orva::wizard
