// Copying rows of a list out of the wizard: "Copy" (Ctrl+C while the list has
// the keyboard focus) puts the selected rows on the clipboard, "Copy all"
// every row, one line each, in the list's order. Both are offered by the
// list's context menu. GUI thread only.
#pragma once

#include <QString>
#include <functional>

class QAbstractItemView;
class QModelIndex;

namespace orva::wizard {

// The text a row is copied as; given the row's first column.
using TRowText = std::function<QString(const QModelIndex& row)>;

// Adds the two actions to `view` (which owns them) and lets it take the
// keyboard focus and a selection of several rows.
void AddCopyActions(QAbstractItemView& view, TRowText text);

}  // namespace orva::wizard
