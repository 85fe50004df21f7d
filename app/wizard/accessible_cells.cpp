/*
 * Supplies screen-reader text for the progress grid and the error list. TAccessibleCells is an
 * identity proxy: it answers Qt::AccessibleTextRole through a word function given at construction
 * and passes every other role to the source model. AccessibleProgressCell picks its wording by the
 * column map, and AccessibleErrorCell reads the plain text of an entry.
 */
#include "app/wizard/accessible_cells.h"

#include "app/wizard/progress_model.h"
#include "app/wizard/rich_text.h"
#include "app/wizard/status_cell.h"
#include "installer/install_manager.h"

namespace orva::wizard {
namespace {

std::string Text(const QModelIndex& source) {
  return source.data(Qt::DisplayRole).toString().toStdString();
}

}  // namespace

TAccessibleCells::TAccessibleCells(QAbstractItemModel* source, TCellWords words, QObject* parent)
    : QIdentityProxyModel(parent), words_(words) {
  setSourceModel(source);
}

QVariant TAccessibleCells::data(const QModelIndex& index, int role) const {
  // The word function receives the source index, so it reads the source model's own roles.
  if (role == Qt::AccessibleTextRole && index.isValid()) return words_(mapToSource(index));
  return QIdentityProxyModel::data(index, role);
}

QString AccessibleProgressCell(const QModelIndex& source) {
  const int column = source.column();
  if (column == ColumnMap.Status) {
    // The status is worded from the raw cell value rather than its displayed code.
    const QVariant raw = source.data(TProgressModel::CellValueRole);
    return QString::fromStdString(StatusWords(raw.value<TCellValue>()));
  }
  // Description and error cells hold RTF, which is reduced to its plain text.
  if (column == ColumnMap.Description || column == ColumnMap.Error)
    return RichTextPlain(Text(source));
  return QString::fromStdString(Text(source));  // the module type
}

QString AccessibleErrorCell(const QModelIndex& source) { return RichTextPlain(Text(source)); }

}  // namespace orva::wizard
