// The window's start state, navigation, button table and action table.
#include "app/wizard/main_frm.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStringListModel>
#include <QToolTip>
#include <QtTest>

#include "app/wizard/grid_view.h"
#include "app/wizard/progress_model.h"
#include "core/error.h"
#include "installer/install_manager.h"
#include "wizard_fixture.h"

namespace orva::wizard::test {

namespace {

const QColor kGreen(0, 223, 0);
const QColor kSilver(192, 192, 192);

// The index of the one green light, or -1 when there is not exactly one.
int GreenLight(const TMainFrm& window) {
  int green = -1;
  const QFrame* lights[] = {window.P1, window.P2, window.P3, window.P4, window.P5};
  for (int i = 0; i < 5; ++i) {
    const QColor colour = lights[i]->palette().color(QPalette::Window);
    if (colour == kGreen) {
      if (green != -1) return -1;
      green = i;
    } else if (colour != kSilver) {
      return -1;
    }
  }
  return green;
}

}  // namespace

class MainFrmTest : public QObject {
  Q_OBJECT

 private slots:
  void startState() {
    TWizardHarness harness;
    TMainFrm& w = harness.Window();
    QCOMPARE(w.windowTitle(), QString("ORVA Installer"));
    QCOMPARE(w.size(), QSize(684, 448));
    QCOMPARE(w.minimumSize(), w.maximumSize());
    QCOMPARE(w.MainPageControl->currentIndex(), 0);
    QCOMPARE(w.MainPageControl->count(), 5);
    QCOMPARE(w.lblPageCaption->text(), QString("Select a download server."));
    QCOMPARE(w.btnLeft->text(), QString("&Cancel"));
    QCOMPARE(TMainFrm::ButtonOperation(w.btnLeft), boCancel);
    QCOMPARE(w.btnRight->text(), QString("&Next"));
    QCOMPARE(TMainFrm::ButtonOperation(w.btnRight), boNext);
    QVERIFY(w.btnLeft->isEnabled() && w.btnRight->isEnabled());
    QVERIFY(!w.btnLeft->isDefault() && !w.btnRight->isDefault());
    QVERIFY(!w.btnLeft->autoDefault() && !w.btnRight->autoDefault());
    QCOMPARE(GreenLight(w), 0);
    QCOMPARE(w.Lights.size(), size_t(5));
    QVERIFY(!w.EnablingManual);

    // The action table holds exactly the five page actions.
    std::vector<int32_t> keys;
    for (const auto& [key, action] : w.ButtonHandles) keys.push_back(key);
    QCOMPARE(keys, (std::vector<int32_t>{4, 5, 6, 12, 33}));

    QCOMPARE(w.MetaCbx->count(), 2);
    QCOMPARE(w.MetaCbx->currentIndex(), -1);
    QCOMPARE(w.MetaCbx->itemText(0), QString("Working Mirror(Select for standart customer setup)"));
    QCOMPARE(w.MetaCbx->itemData(0).toString(), QString("http://127.0.0.1:1/working"));
    QCOMPARE(w.MetaCbx->itemText(1), QString("Development Mirror(For only test and develop)"));
    QCOMPARE(w.MetaCbx->itemData(1).toString(), QString("http://127.0.0.1:1/development"));

    QCOMPARE(ColumnMap.ModuleType, TMainFrm::DIViewModuleType);
    QCOMPARE(ColumnMap.Description, TMainFrm::DIViewDescription);
    QCOMPARE(ColumnMap.Status, TMainFrm::DIViewStatus);
    QCOMPARE(ColumnMap.Error, TMainFrm::DIViewError);
    QVERIFY(w.UpdatePanel->isVisibleTo(w.tabComplete));
    QVERIFY(!w.SuccessPanel->isVisibleTo(w.tabComplete));
    QVERIFY(!w.NotSuccessPanel->isVisibleTo(w.tabComplete));
  }

  // Walks forward through every page with the real buttons, then back.
  void navigationAndButtonTable() {
    TWizardHarness harness;
    TMainFrm& w = harness.Window();
    w.ButtonHandles.clear();  // navigation only
    w.show();

    struct PageState {
      const char* title;
      const char* left;
      TButtonOperation leftOp;
      const char* right;
      TButtonOperation rightOp;
    };
    const PageState pages[] = {
        {"Select a download server.", "&Cancel", boCancel, "&Next", boNext},
        {"Select to downlaod.", "&Back", boBack, "&Next", boNext},
        {"Database connection settings.", "&Back", boBack, "&Next", boNext},
        {"Please wait.", "&Back", boBack, "&Next", boNext},
        {"", "&Back", boBack, "&Done", boDone},
    };
    const auto check = [&](int index) {
      const PageState& page = pages[index];
      QCOMPARE(w.MainPageControl->currentIndex(), index);
      QCOMPARE(w.lblPageCaption->text(), QString(page.title));
      QCOMPARE(w.btnLeft->text(), QString(page.left));
      QCOMPARE(TMainFrm::ButtonOperation(w.btnLeft), page.leftOp);
      QCOMPARE(w.btnRight->text(), QString(page.right));
      QCOMPARE(TMainFrm::ButtonOperation(w.btnRight), page.rightOp);
      QCOMPARE(GreenLight(w), index);
      QVERIFY(w.btnLeft->isEnabled() && w.btnRight->isEnabled());
    };
    check(0);
    for (int index = 1; index < 5; ++index) {
      QTest::mouseClick(w.btnRight, Qt::LeftButton);
      check(index);
    }
    for (int index = 3; index >= 0; --index) {
      QTest::mouseClick(w.btnLeft, Qt::LeftButton);
      check(index);
    }

    // Past the first or the last page nothing moves.
    w.DoAction(boBack, PAGE_MIRROR);
    check(0);
    w.MainPageControl->setCurrentIndex(4);
    w.DoAction(boNext, PAGE_COMPLETE);
    check(4);
    QVERIFY(w.isVisible());
    QVERIFY(harness.Errors.empty());

    // Done closes the window.
    QTest::mouseClick(w.btnRight, Qt::LeftButton);
    QVERIFY(!w.isVisible());
  }

  // The key is Op | Page: Next on the database page is 4, Next on the last
  // page is 20, which has no action.
  void actionKeys() {
    TWizardHarness harness;
    TMainFrm& w = harness.Window();
    std::vector<int> ran;
    for (int key : {4, 8, 12, 20}) w.ButtonHandles[key] = [&ran, key] { ran.push_back(key); };
    w.MainPageControl->setCurrentIndex(2);
    w.DoAction(boNext, PAGE_DATABASE);
    QCOMPARE(ran, std::vector<int>{4});
    QCOMPARE(w.MainPageControl->currentIndex(), 3);

    // With the real table, key 20 only navigates: the completion page keeps
    // its starting panel.
    TWizardHarness real;
    TMainFrm& r = real.Window();
    r.MainPageControl->setCurrentIndex(3);
    r.DoAction(boNext, PAGE_COMPLETE);
    QCOMPARE(r.MainPageControl->currentIndex(), 4);
    QVERIFY(r.UpdatePanel->isVisibleTo(r.tabComplete));
    QVERIFY(!r.SuccessPanel->isVisibleTo(r.tabComplete));
    QVERIFY(!r.NotSuccessPanel->isVisibleTo(r.tabComplete));
  }

  void failingActionKeepsPageAndButtons() {
    TWizardHarness harness;
    TMainFrm& w = harness.Window();
    w.show();
    w.ButtonHandles[ActionKey(boNext, PAGE_SELECT_MODULE)] = [] { throw Error("broken action"); };
    w.MainPageControl->setCurrentIndex(1);
    QTest::mouseClick(w.btnRight, Qt::LeftButton);
    QCOMPARE(harness.Errors, std::vector<QString>{"broken action"});
    QCOMPARE(w.MainPageControl->currentIndex(), 1);
    QCOMPARE(w.lblPageCaption->text(), QString("Select to downlaod."));
    QCOMPARE(w.btnLeft->text(), QString("&Back"));
    QCOMPARE(w.btnRight->text(), QString("&Next"));
    QCOMPARE(GreenLight(w), 1);
    QVERIFY(w.btnLeft->isEnabled() && w.btnRight->isEnabled());

    // DoAction itself lets the failure through after re-enabling the buttons.
    QVERIFY_THROWS_EXCEPTION(Error, w.DoAction(boNext, PAGE_SELECT_MODULE));
    QVERIFY(w.btnLeft->isEnabled() && w.btnRight->isEnabled());
    QCOMPARE(w.MainPageControl->currentIndex(), 1);

    // The real mirror action: nothing selected, no catalogue request.
    w.MainPageControl->setCurrentIndex(0);
    QTest::mouseClick(w.btnRight, Qt::LeftButton);
    QCOMPARE(harness.Errors.back(), QString("Please select a download server."));
    QVERIFY(harness.MetaRequests.empty());
    QCOMPARE(w.MainPageControl->currentIndex(), 0);
    QVERIFY(w.btnLeft->isEnabled() && w.btnRight->isEnabled());
  }

  void enablingManualKeepsButtonsDisabled() {
    TWizardHarness harness;
    TMainFrm& w = harness.Window();
    w.ButtonHandles.clear();
    w.MainPageControl->setCurrentIndex(2);
    w.EnablingManual = true;
    w.DoAction(boNext, PAGE_DATABASE);
    QCOMPARE(w.MainPageControl->currentIndex(), 3);
    QVERIFY(!w.btnLeft->isEnabled() && !w.btnRight->isEnabled());

    // A failing action under EnablingManual leaves them disabled too.
    w.ButtonHandles[ActionKey(boNext, PAGE_DOWN_AND_INST)] = [] { throw Error("x"); };
    QVERIFY_THROWS_EXCEPTION(Error, w.DoAction(boNext, PAGE_DOWN_AND_INST));
    QVERIFY(!w.btnLeft->isEnabled() && !w.btnRight->isEnabled());

    // Change clears the flag before it acts.
    w.ButtonHandles.clear();
    w.Change(boNext, PAGE_DOWN_AND_INST, false);
    QVERIFY(!w.EnablingManual);
    QCOMPARE(w.MainPageControl->currentIndex(), 4);
    QVERIFY(w.btnLeft->isEnabled() && w.btnRight->isEnabled());
  }

  // Tab walks the page's controls, then the buttons; each page starts with
  // its first control focused, the mirror page with the server list.
  void keyboardGoesThroughThePageFirst() {
    TWizardHarness harness;
    TMainFrm& w = harness.Window();
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QCOMPARE(QApplication::focusWidget(), w.MetaCbx);
    const auto walk = [&](std::vector<QWidget*> expected) {
      for (QWidget* next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
      }
    };
    walk({w.btnLeft, w.btnRight, w.MetaCbx});
    w.MetaCbx->setCurrentIndex(0);
    QVERIFY(Press(w, w.btnRight));
    QCOMPARE(QApplication::focusWidget(), w.MainModuleICBX);
    walk({w.ModulesCLBX, w.btnLeft, w.btnRight, w.MainModuleICBX});
    w.MainModuleICBX->setCurrentIndex(0);
    QVERIFY(Press(w, w.btnRight));
    QCOMPARE(QApplication::focusWidget(), w.ServerNameEdt);
    walk({w.DataBaseEdt, w.btnLeft, w.btnRight, w.ServerNameEdt});
  }

  // An error longer than its row is cut with "…" and shown whole in the
  // row's tooltip; a short one has no tooltip; rows out of sight bring a
  // scroll bar.
  void longErrorsElideIntoATooltipAndManyScroll() {
    TWizardHarness harness;
    TMainFrm& w = harness.Window();
    w.show();
    w.MainPageControl->setCurrentIndex(4);
    w.UpdatePanel->hide();
    w.NotSuccessPanel->show();
    const QString whole =
        "Download of http://mirror.example/download/orvadll/a-rather-long-module-name.zip "
        "failed: HTTP/1.1 503 Service Unavailable <retry later>";
    w.ErrorViewModel->setStringList({"short", whole});
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(!w.ErrorView->verticalScrollBar()->isVisible());

    const auto tooltipOf = [&](int row) {
      QToolTip::hideText();
      const QRect cell = w.ErrorView->visualRect(w.ErrorView->model()->index(row, 0));
      QHelpEvent help(QEvent::ToolTip, cell.center(),
                      w.ErrorView->viewport()->mapToGlobal(cell.center()));
      QApplication::sendEvent(w.ErrorView->viewport(), &help);
      return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    QCOMPARE(tooltipOf(0), QString());
    QCOMPARE(tooltipOf(1), "<qt>" + whole.toHtmlEscaped() + "</qt>");

    QStringList many;
    for (int i = 0; i < 40; ++i) many << QStringLiteral("error %1").arg(i);
    w.ErrorViewModel->setStringList(many);
    QTRY_VERIFY(w.ErrorView->verticalScrollBar()->isVisible());
  }

  // Above the progress grid: rows with work that have ended of all such rows,
  // and one bar (a downloading row counts its share); the grid scrolls to the
  // first active row when it is out of sight, and stays put when it is not.
  void overallProgressAndTheActiveRowInView() {
    TWizardHarness harness;
    TMainFrm& w = harness.Window();
    w.show();
    w.MainPageControl->setCurrentIndex(3);
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    TProgressModel& rows = *w.DIViewModel;
    rows.SetRecordCount(40);
    for (int row = 0; row < 40; ++row) {
      rows.SetValue(row, ColumnMap.ModuleType, std::string("dll"));
      rows.SetValue(row, ColumnMap.Description, std::string("module"));
      // Two rows without work, done from the plan.
      rows.SetValue(row, ColumnMap.Status, row < 2 ? STATUS_DONE : STATUS_QUEUED);
    }
    QCOMPARE(w.lblOverall->text(), QStringLiteral("0 of 38 modules"));
    QCOMPARE(w.OverallBar->value(), 0);
    const auto inSight = [&](int row) {
      const QRect cell = w.DIView->visualRect(w.DIView->model()->index(row, 0));
      return w.DIView->viewport()->rect().contains(cell);
    };
    QVERIFY(inSight(2) && !inSight(35));

    struct Step {
      int row;
      int32_t status;
      const char* overall;
      int bar;    // of 1000
      int shown;  // a row that must be in sight afterwards
    };
    const Step steps[] = {
        {2, STATUS_WORKING, "0 of 38 modules", 0, 2},
        {2, 50, "0 of 38 modules", 13, 2},  // 0.5 of 38
        {2, STATUS_DONE, "1 of 38 modules", 26, 2},
        {35, STATUS_WORKING, "1 of 38 modules", 26, 35},  // the first active row, far down
        {36, 100, "1 of 38 modules", 53, 35},
        {35, STATUS_FAILED, "2 of 38 modules", 79, 36},
        {36, STATUS_CANCELLED, "3 of 38 modules", 79, 36},  // its download had ended: counts 1
    };
    for (const Step& step : steps) {
      rows.SetValue(step.row, ColumnMap.Status, step.status);
      QCOMPARE(w.lblOverall->text(), QString::fromLatin1(step.overall));
      QCOMPARE(w.OverallBar->value(), step.bar);
      QVERIFY2(inSight(step.shown), qPrintable(QString::number(step.shown)));
    }
  }

  // A module description longer than the list is as wide ends in "…" with
  // the whole text in its tooltip; the list never scrolls sideways.
  void longModuleDescriptionsElide() {
    TWizardHarness harness;
    const std::string whole(300, 'x');
    harness.Catalogue.Modules[3].description = whole;
    TMainFrm& w = harness.Window();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.MetaCbx->setCurrentIndex(0);
    QVERIFY(Press(w, w.btnRight));
    QCOMPARE(w.ModulesCLBX->item(0)->toolTip(), QString::fromStdString(whole));
    QVERIFY(!w.ModulesCLBX->horizontalScrollBar()->isVisible());
    QVERIFY(w.ModulesCLBX->visualItemRect(w.ModulesCLBX->item(0)).width() <=
            w.ModulesCLBX->viewport()->width());
  }

  // The deployment's notices stand on the mirror page's status line while
  // nothing runs there, and only there.
  void noticesShowOnTheMirrorPage() {
    const std::vector<std::string> notices = {
        "the catalogue is not verified: the deployment settings set no [Security] CatalogueKey",
        "/etc/orva-installer/deployment.ini holds a database password and is readable by others"};
    THarnessOptions options;
    options.Customize = [&](TWizardEnvironment& environment) { environment.Notices = notices; };
    TWizardHarness harness(options);
    TMainFrm& w = harness.Window();
    const QString shown = QString::fromStdString(notices[0] + "\n" + notices[1]);
    QVERIFY(w.lblStatus->isVisibleTo(&w));
    QCOMPARE(w.lblStatus->text(), shown);
    harness.MetaDelay = std::chrono::hours(1);
    w.MetaCbx->setCurrentIndex(0);
    QTest::mouseClick(w.btnRight, Qt::LeftButton);
    QCOMPARE(w.lblStatus->text(), QString("Loading the module list from the server…"));
    QTest::mouseClick(w.btnLeft, Qt::LeftButton);  // abandons the fetch
    QCOMPARE(w.lblStatus->text(), shown);
    harness.MetaDelay = std::chrono::milliseconds(0);
    QVERIFY(Press(w, w.btnRight));
    QCOMPARE(w.MainPageControl->currentIndex(), 1);
    QVERIFY(!w.lblStatus->isVisibleTo(&w));
    QTest::mouseClick(w.btnLeft, Qt::LeftButton);
    QCOMPARE(w.lblStatus->text(), shown);
    QVERIFY(w.lblStatus->isVisibleTo(&w));
  }

  void cancelOnTheFirstPageCloses() {
    TWizardHarness harness;
    TMainFrm& w = harness.Window();
    w.show();
    QTest::mouseClick(w.btnLeft, Qt::LeftButton);
    QVERIFY(!w.isVisible());
    QVERIFY(harness.Errors.empty());
  }
};

}  // namespace orva::wizard::test

QTEST_MAIN(orva::wizard::test::MainFrmTest)
#include "main_frm_test.moc"
