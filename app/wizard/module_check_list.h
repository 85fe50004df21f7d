// The optional-module list `ModulesCLBX`: a list of check boxes whose locked
// entries (required modules, ticked and not to be unticked) a screen reader
// must hear as disabled. Qt's own accessible list reports every entry
// enabled, so this list brings an accessible interface of its own: the list,
// and per entry its text, its check state and whether it is locked. GUI thread
// only.
#pragma once

#include <QListWidget>

namespace orva::wizard {

class TModuleCheckList final : public QListWidget {
  Q_OBJECT

 public:
  explicit TModuleCheckList(QWidget* parent = nullptr);
};

}  // namespace orva::wizard
