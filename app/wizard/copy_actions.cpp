/*
 * Gives a list view Copy and Copy all actions. Each builds one line per row, using the caller's
 * TRowText on that row's column-0 index, and puts the lines on the clipboard joined by newlines.
 */
#include "app/wizard/copy_actions.h"

#include <QAbstractItemView>
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QStringList>
#include <algorithm>

namespace orva::wizard {
namespace {

void Copy(const QAbstractItemView& view, const TRowText& text, bool all) {
  const QAbstractItemModel* model = view.model();
  if (model == nullptr) return;
  QList<int> rows;
  if (all) {
    for (int row = 0; row < model->rowCount(); ++row) rows << row;
  } else if (const QItemSelectionModel* selection = view.selectionModel()) {
    // selectedRows follows the selection order; sorting restores the list's order, so rows picked
    // as 5 then 2 copy as 2 then 5.
    for (const QModelIndex& index : selection->selectedRows()) rows << index.row();
    std::sort(rows.begin(), rows.end());
  }
  // An empty model or no selection leaves the clipboard as it was.
  if (rows.isEmpty()) return;
  QStringList lines;
  for (const int row : rows) lines << text(model->index(row, 0));
  QGuiApplication::clipboard()->setText(lines.join('\n'));
}

}  // namespace

void AddCopyActions(QAbstractItemView& view, TRowText text) {
  view.setFocusPolicy(Qt::StrongFocus);
  view.setSelectionMode(QAbstractItemView::ExtendedSelection);
  view.setContextMenuPolicy(Qt::ActionsContextMenu);
  auto* copy = new QAction(QStringLiteral("Copy"), &view);
  copy->setShortcut(QKeySequence::Copy);
  // With WidgetShortcut, Ctrl+C copies only while this view has the focus, which is why
  // StrongFocus is set above.
  copy->setShortcutContext(Qt::WidgetShortcut);
  QObject::connect(copy, &QAction::triggered, &view,
                   [&view, text] { Copy(view, text, /*all=*/false); });
  auto* copyAll = new QAction(QStringLiteral("Copy all"), &view);
  QObject::connect(copyAll, &QAction::triggered, &view,
                   [&view, text] { Copy(view, text, /*all=*/true); });
  view.addAction(copy);
  view.addAction(copyAll);
}

}  // namespace orva::wizard
