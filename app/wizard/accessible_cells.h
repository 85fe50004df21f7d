// What a screen reader reads from the cells of the progress grid and the error
// list: the cell's visible text instead of its RTF source, the status in words
// instead of its code, the module type instead of an unnamed icon. A proxy in
// front of the table's own model answers Qt::AccessibleTextRole and passes
// everything else through unchanged. GUI thread only.
#pragma once

#include <QIdentityProxyModel>
#include <QString>

namespace orva::wizard {

// The words read for one cell of the source model.
using TCellWords = QString (*)(const QModelIndex& source);

class TAccessibleCells final : public QIdentityProxyModel {
  Q_OBJECT

 public:
  TAccessibleCells(QAbstractItemModel* source, TCellWords words, QObject* parent);
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  TCellWords words_;
};

// A progress-grid cell: module type, description text, status words
// ("Queued", "Downloading, 40%", ...), error text; by the column map.
QString AccessibleProgressCell(const QModelIndex& source);
// An error-list cell: the entry's text.
QString AccessibleErrorCell(const QModelIndex& source);

}  // namespace orva::wizard
