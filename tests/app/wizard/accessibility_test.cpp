// What a screen reader finds, read through Qt's accessibility interfaces in
// the process: every control named after its label (a combo box's current
// entry is no name), step lights that say their step and whether it is the
// current one, locked modules that are disabled, and grid cells that read as
// text and status words.
#include <QAccessible>
#include <QAccessibleTableInterface>
#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QStringListModel>
#include <QtTest>

#include "app/wizard/grid_view.h"
#include "app/wizard/main_frm.h"
#include "app/wizard/progress_model.h"
#include "installer/description.h"
#include "wizard_fixture.h"

namespace orva::wizard::test {
namespace {

// Returns null when Qt has no interface for the object; Cell and the tests call through the result
// without checking, except in controlsAreNamedByTheirLabels.
QAccessibleInterface* Of(QObject* object) { return QAccessible::queryAccessibleInterface(object); }

// The label a reader announces for the control: the text of the label linked
// to it, else its own name, unless that is merely its current entry.
QString AnnouncedLabel(QAccessibleInterface* control, const QString& currentEntry) {
  // The first non-null interface in a Label relation wins, so a linked label always takes
  // precedence over the control's own name.
  for (const auto& [label, relation] : control->relations(QAccessible::Label))
    if (label != nullptr) return label->text(QAccessible::Name);
  const QString name = control->text(QAccessible::Name);
  // A name equal to the current entry counts as no name. For example, if MetaCbx shows "Servers"
  // and has no label, the result is empty rather than "Servers", and the comparison fails.
  return name == currentEntry ? QString() : name;
}

QString Cell(QWidget* grid, int row, int column) {
  QAccessibleTableInterface* table = Of(grid)->tableInterface();
  // Sentinel strings instead of null returns let QCOMPARE report what was missing rather than
  // crash on a null pointer.
  if (table == nullptr) return "<no table>";
  QAccessibleInterface* cell = table->cellAt(row, column);
  return cell != nullptr ? cell->text(QAccessible::Name) : "<no cell>";
}

}  // namespace

class AccessibilityTest : public QObject {
  Q_OBJECT

 private slots:
  void controlsAreNamedByTheirLabels() {
    TWizardHarness h;
    TMainFrm& w = h.Window();
    w.show();
    w.MetaCbx->setCurrentIndex(0);  // a current entry must not pass for the name
    // Moving to the modules page is what fills MainModuleICBX, so the next line has an entry to
    // select.
    QVERIFY(Press(w, w.btnRight));
    w.MainModuleICBX->setCurrentIndex(0);

    const struct {
      QWidget* control;
      QAccessible::Role role;
      const char* label;
    } controls[] = {
        {w.MetaCbx, QAccessible::ComboBox, "Servers"},
        {w.MainModuleICBX, QAccessible::ComboBox, "Main Module"},
        {w.ModulesCLBX, QAccessible::List, "Select custom modules"},
        {w.ServerNameEdt, QAccessible::EditableText, "Server Name"},
        {w.DataBaseEdt, QAccessible::EditableText, "Database"},
        {w.btnLeft, QAccessible::Button, "Back"},
        {w.btnRight, QAccessible::Button, "Next"},
    };
    for (const auto& c : controls) {
      QAccessibleInterface* control = Of(c.control);
      QVERIFY(control != nullptr);
      QCOMPARE(control->role(), c.role);
      // Only combo boxes pass their current text. Other controls pass an empty string, so their
      // own name is never blanked unless it is already empty.
      const auto* combo = qobject_cast<const QComboBox*>(c.control);
      QCOMPARE(AnnouncedLabel(control, combo != nullptr ? combo->currentText() : QString()),
               QString(c.label));
    }
  }

  void stepLightsSayTheirStepAndWhichIsCurrent() {
    TWizardHarness h;
    TMainFrm& w = h.Window();
    w.MetaCbx->setCurrentIndex(0);
    const QFrame* lights[] = {w.P1, w.P2, w.P3, w.P4, w.P5};
    const char* steps[] = {"Mirror", "Select Modules", "DataBase Settings",
                           "Downloading and Installing", "Complete"};
    // Light 0 is checked before any press. A single press of Next then makes light 1 the current
    // step, and every other light must have an empty description.
    for (int current : {0, 1}) {
      if (current == 1) QVERIFY(Press(w, w.btnRight));
      for (int i = 0; i < 5; ++i) {
        QAccessibleInterface* light = Of(const_cast<QFrame*>(lights[i]));
        QCOMPARE(light->text(QAccessible::Name), QString(steps[i]));
        QCOMPARE(light->text(QAccessible::Description),
                 i == current ? QString("Current step") : QString());
      }
    }
  }

  void lockedModulesAreDisabled() {
    TWizardHarness h;
    TMainFrm& w = h.Window();
    w.show();
    w.MetaCbx->setCurrentIndex(0);
    QVERIFY(Press(w, w.btnRight));
    QAccessibleInterface* list = Of(w.ModulesCLBX);
    // The harness catalogue offers exactly two optional modules; "Audit" is locked, so it must
    // read as both checked and disabled.
    QCOMPARE(list->childCount(), 2);
    const struct {
      const char* name;
      bool disabled;
      bool checked;
    } entries[] = {{"Reports", false, false}, {"Audit", true, true}};
    for (int i = 0; i < 2; ++i) {
      QAccessibleInterface* entry = list->child(i);
      QCOMPARE(entry->text(QAccessible::Name), QString(entries[i].name));
      QCOMPARE(bool(entry->state().disabled), entries[i].disabled);
      QCOMPARE(bool(entry->state().checked), entries[i].checked);
    }
  }

  void gridCellsReadAsTextAndWords() {
    TWizardHarness h;
    TMainFrm& w = h.Window();
    w.show();
    // Rows must exist before SetValue fills them, so the count is set first.
    w.DIViewModel->SetRecordCount(6);
    const struct {
      TCellValue status;
      const char* words;
    } rows[] = {{int32_t(40), "Downloading, 40%"}, {std::string("203"), "Queued"},
                {int32_t(202), "Working"},         {int32_t(200), "Done"},
                {int32_t(501), "Failed"},          {int32_t(404), "Cancelled"}};
    for (int row = 0; row < 6; ++row) {
      w.DIViewModel->SetValue(row, TMainFrm::DIViewModuleType, std::string("dll"));
      // FormatDescription joins its parts with a space, so the cell must read "Core (new)".
      w.DIViewModel->SetValue(row, TMainFrm::DIViewDescription, FormatDescription("Core", "(new)"));
      w.DIViewModel->SetValue(row, TMainFrm::DIViewStatus, rows[row].status);
    }
    // Index 3 is the download page, where DIView is shown.
    w.MainPageControl->setCurrentIndex(3);
    for (int row = 0; row < 6; ++row) {
      QCOMPARE(Cell(w.DIView, row, TMainFrm::DIViewModuleType), QString("dll"));
      QCOMPARE(Cell(w.DIView, row, TMainFrm::DIViewDescription), QString("Core (new)"));
      QCOMPARE(Cell(w.DIView, row, TMainFrm::DIViewStatus), QString(rows[row].words));
    }

    w.ErrorViewModel->setStringList(
        {QString::fromStdString(FormatDescription("HTTP/1.1 404 Not Found", "( Core )"))});
    // The error list is a single-column model, so its first line sits at row 0, column 0.
    QCOMPARE(Cell(w.ErrorView, 0, 0), QString("HTTP/1.1 404 Not Found ( Core )"));
  }
};

}  // namespace orva::wizard::test

// QTEST_MAIN creates the application and runs each private slot in declaration order, each with
// its own fresh harness.
QTEST_MAIN(orva::wizard::test::AccessibilityTest)
#include "accessibility_test.moc"
