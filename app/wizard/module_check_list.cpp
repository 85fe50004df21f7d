/*
 * Gives the module list an accessibility tree of its own, so that each entry reports its text, its
 * check state and whether it is locked. The constructor installs a factory that Qt consults for
 * each object, and the factory answers only for TModuleCheckList. The list's interface creates an
 * entry interface the first time a row is asked for. It registers that interface with QAccessible
 * and keeps its id by row, so the same row always yields the same interface. Each entry holds only
 * a guarded pointer and a row number, and reads everything from the list's item at that row on
 * every call.
 */
#include "app/wizard/module_check_list.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <map>

namespace orva::wizard {
namespace {

// One entry, read afresh from the list each time it is asked.
class TEntryAccessible final : public QAccessibleInterface {
 public:
  TEntryAccessible(TModuleCheckList* list, int row) : list_(list), row_(row) {}

  // An entry stays valid only while the list exists and its row is below the list's count; when
  // rows are removed, entries past the end turn invalid.
  bool isValid() const override { return list_ && row_ < list_->count(); }
  // List items are not QObjects, so no object backs an entry.
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return list_ ? list_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* parent() const override {
    return QAccessible::queryAccessibleInterface(list_.data());
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QString text(QAccessible::Text t) const override {
    const QListWidgetItem* entry = Entry();
    if (entry == nullptr) return {};
    if (t == QAccessible::Name) return entry->text();
    // A locked entry is one without Qt::ItemIsEnabled, and its description tells the screen reader
    // why it cannot be unticked.
    if (t == QAccessible::Description && !(entry->flags() & Qt::ItemIsEnabled))
      return QStringLiteral("Required");
    return {};
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    const QListWidgetItem* entry = Entry();
    if (entry == nullptr) return {};
    // visualItemRect is in viewport coordinates, so it is mapped to the screen through the
    // viewport, not through the list widget.
    const QRect local = list_->visualItemRect(entry);
    return {list_->viewport()->mapToGlobal(local.topLeft()), local.size()};
  }
  QAccessible::Role role() const override { return QAccessible::CheckBox; }
  QAccessible::State state() const override {
    QAccessible::State state;
    const QListWidgetItem* entry = Entry();
    if (entry == nullptr) {
      state.invalid = true;
      return state;
    }
    state.checkable = true;
    state.checked = entry->checkState() == Qt::Checked;
    // An entry is disabled when it is locked itself or when the whole list is disabled.
    state.disabled = !(entry->flags() & Qt::ItemIsEnabled) || !list_->isEnabled();
    state.focusable = !state.disabled;
    state.focused = list_->hasFocus() && list_->currentRow() == row_;
    return state;
  }

 private:
  // Returns null once the entry is invalid; every method above checks for null before it touches
  // list_.
  const QListWidgetItem* Entry() const { return isValid() ? list_->item(row_) : nullptr; }

  // QPointer becomes null when the list is destroyed, which isValid checks.
  QPointer<TModuleCheckList> list_;
  int row_;
};

// The list with its entries as children (its scroll bars are no entries).
class TCheckListAccessible final : public QAccessibleWidget {
 public:
  explicit TCheckListAccessible(TModuleCheckList* list)
      : QAccessibleWidget(list, QAccessible::List), list_(list) {}
  ~TCheckListAccessible() override {
    for (const auto& [row, id] : entries_) QAccessible::deleteAccessibleInterface(id);
  }

  // The children are the list's rows, not its child widgets, so the scroll bars are left out.
  int childCount() const override { return list_->count(); }
  QAccessibleInterface* child(int index) const override {
    if (index < 0 || index >= list_->count()) return nullptr;
    // A row asked for a second time gets its registered interface back by id; the first request
    // creates and registers it.
    const auto known = entries_.find(index);
    if (known != entries_.end()) return QAccessible::accessibleInterface(known->second);
    auto* entry = new TEntryAccessible(list_, index);
    entries_[index] = QAccessible::registerAccessibleInterface(entry);
    return entry;
  }
  // Only rows already handed out are in the map, so a child that was never created gives -1.
  int indexOfChild(const QAccessibleInterface* child) const override {
    for (const auto& [row, id] : entries_)
      if (QAccessible::accessibleInterface(id) == child) return row;
    return -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    // x and y are screen coordinates; they are mapped into the viewport, the space that itemAt
    // uses.
    const QPoint local = list_->viewport()->mapFromGlobal(QPoint(x, y));
    const QListWidgetItem* entry = list_->itemAt(local);
    return entry != nullptr ? child(list_->row(entry)) : nullptr;
  }

 private:
  TModuleCheckList* list_;
  mutable std::map<int, QAccessible::Id> entries_;  // made when first asked for
};

QAccessibleInterface* CheckListFactory(const QString&, QObject* object) {
  // Returns null for every other object, which leaves it to Qt's other factories.
  if (auto* list = qobject_cast<TModuleCheckList*>(object)) return new TCheckListAccessible(list);
  return nullptr;
}

}  // namespace

TModuleCheckList::TModuleCheckList(QWidget* parent) : QListWidget(parent) {
  // A function-local static is initialised once, so the factory is installed once however many
  // lists are built.
  static const bool installed = (QAccessible::installFactory(&CheckListFactory), true);
  (void)installed;
}

}  // namespace orva::wizard
