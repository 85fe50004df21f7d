// The page actions: catalogue and pickers, detection of the installed main
// module, the settings file, the database check, the end of a run and what
// the run's repair of an interrupted update did.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QStringListModel>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <future>

#include "app/wizard/main_frm.h"
#include "app/wizard/page_step.h"
#include "app/wizard/progress_model.h"
#include "app/wizard/rich_text.h"
#include "app/wizard/wizard_log.h"
#include "catalogue/meta_global.h"
#include "installer/install_manager.h"
#include "wizard_fixture.h"

namespace orva::wizard::test {
namespace {

void Touch(const std::string& path, const std::string& content = "") {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Mirror page Next with the working mirror selected.
void ChooseMirror(TMainFrm& w) {
  w.MetaCbx->setCurrentIndex(0);
  QVERIFY(Press(w, w.btnRight));
}

QStringList Descriptions(const TMainFrm& w) {
  QStringList rows;
  for (int32_t row = 0; row < w.DIViewModel->RecordCount(); ++row) {
    rows << RichTextPlain(
        std::get<std::string>(w.DIViewModel->Value(row, TMainFrm::DIViewDescription)));
  }
  return rows;
}

}  // namespace

class PageActionsTest : public QObject {
  Q_OBJECT

 private slots:
  void catalogueFillsPickers() {
    TWizardHarness h;
    TMainFrm& w = h.Window();
    ChooseMirror(w);
    QVERIFY(h.Errors.empty());
    QCOMPARE(h.MetaRequests, std::vector<std::string>{"http://127.0.0.1:1/working"});
    QCOMPARE(Meta, h.Catalogue);
    QCOMPARE(w.MainPageControl->currentIndex(), 1);
    QCOMPARE(w.MainModuleICBX->count(), 2);
    QCOMPARE(w.MainModuleICBX->itemText(1), QString("Viewer Pack"));
    QCOMPARE(w.MainModuleICBX->itemData(1).toInt(), 2);
    QCOMPARE(w.ModulesCLBX->count(), 2);
    const QListWidgetItem* reports = w.ModulesCLBX->item(0);
    const QListWidgetItem* audit = w.ModulesCLBX->item(1);
    QCOMPARE(reports->text(), QString("Reports"));
    QCOMPARE(reports->data(Qt::UserRole).toInt(), 3);
    QCOMPARE(reports->checkState(), Qt::Unchecked);
    QVERIFY(reports->flags() & Qt::ItemIsUserCheckable);
    QCOMPARE(audit->checkState(), Qt::Checked);
    QVERIFY(!(audit->flags() & (Qt::ItemIsUserCheckable | Qt::ItemIsEnabled)));

    // A failed fetch leaves catalogue and pickers as they were.
    QTest::mouseClick(w.btnLeft, Qt::LeftButton);
    h.MetaFailure = "HTTP/1.1 500 Internal Server Error";
    w.MetaCbx->setCurrentIndex(1);
    QVERIFY(Press(w, w.btnRight));
    QCOMPARE(h.Errors, std::vector<QString>{"HTTP/1.1 500 Internal Server Error"});
    QCOMPARE(h.MetaRequests.back(), std::string("http://127.0.0.1:1/development"));
    QCOMPARE(w.MainPageControl->currentIndex(), 0);
    QCOMPARE(Meta, h.Catalogue);
    QCOMPARE(w.MainModuleICBX->count(), 2);
    QCOMPARE(w.ModulesCLBX->count(), 2);
  }

  void detectsInstalledMainModule_data() {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<int>("selected");
    QTest::newRow("no install root") << QStringList() << -1;
    QTest::newRow("root without main module") << QStringList{"Reports.dll"} << -1;
    QTest::newRow("second main module only") << QStringList{"Viewer.dll"} << 1;
    QTest::newRow("both main modules") << QStringList{"Viewer.dll", "Core.dll"} << 0;
    QTest::newRow("hidden module is no main module") << QStringList{"Hidden.dll"} << -1;
  }

  void detectsInstalledMainModule() {
    QFETCH(QStringList, files);
    QFETCH(int, selected);
    TWizardHarness h;
    TMainFrm& w = h.Window();
    for (const QString& file : files) Touch(h.InRoot(file.toStdString()));
    ChooseMirror(w);
    QVERIFY(QDir(QString::fromStdString(h.Root())).exists());  // created when missing
    QCOMPARE(w.MainModuleICBX->currentIndex(), selected);
    QCOMPARE(w.MainModuleICBX->isEnabled(), selected == -1);
  }

  void settingsFileFillsDatabasePage() {
    TWizardHarness h;
    TMainFrm& w = h.Window();
    ChooseMirror(w);

    // No main module chosen.
    QVERIFY(Press(w, w.btnRight));
    QCOMPARE(h.Errors, std::vector<QString>{"Please select a main module."});
    QCOMPARE(w.MainPageControl->currentIndex(), 1);
    QVERIFY(!QFile::exists(QString::fromStdString(h.InRoot("ORVA.ini"))));

    // Missing file: created empty, the edits emptied.
    w.ServerNameEdt->setText("typed");
    w.DataBaseEdt->setText("typed");
    w.MainModuleICBX->setCurrentIndex(0);
    QVERIFY(Press(w, w.btnRight));
    QCOMPARE(w.MainPageControl->currentIndex(), 2);
    QVERIFY(QFile::exists(QString::fromStdString(h.InRoot("ORVA.ini"))));
    QCOMPARE(ReadAll(h.InRoot("ORVA.ini")), std::string());
    QCOMPARE(w.ServerNameEdt->text(), QString());
    QCOMPARE(w.DataBaseEdt->text(), QString());

    // Stored values replace what was typed, each time the page is entered.
    Touch(h.InRoot("ORVA.ini"), "[DB Settings]\nServerName=db01\\SQL\nDatabaseName=Prod\n");
    w.ServerNameEdt->setText("typed");
    QTest::mouseClick(w.btnLeft, Qt::LeftButton);
    QVERIFY(Press(w, w.btnRight));
    QCOMPARE(w.ServerNameEdt->text(), QString("db01\\SQL"));
    QCOMPARE(w.DataBaseEdt->text(), QString("Prod"));
  }

  // Which login connects decides "Enc"; the other sections stay; nothing is
  // written (and nothing starts) when no login connects.
  void connectionCheckWritesSettings_data() {
    QTest::addColumn<int>("accepted");  // 1-based login, 0 for none
    QTest::addColumn<int>("attempts");
    QTest::addColumn<QString>("enc");
    QTest::newRow("login 1") << 1 << 1 << "0";
    QTest::newRow("login 2") << 2 << 2 << "1";
    QTest::newRow("login 3") << 3 << 3 << "1";
    QTest::newRow("none") << 0 << 3 << "";
  }

  void connectionCheckWritesSettings() {
    QFETCH(int, accepted);
    QFETCH(int, attempts);
    QFETCH(QString, enc);
    TWizardHarness h;
    TMainFrm& w = h.Window();
    const std::pair<std::string, std::string> logins[] = {
        {"orva", ""}, {"orva", "secret-pass"}, {"admin", "admin-pw!"}};
    if (accepted > 0) h.Connection->Accepted.insert(logins[accepted - 1]);
    const std::string earlier = "[General]\nLanguage=de\n[DB Settings]\nTimeout=30\n";
    Touch(h.InRoot("ORVA.ini"), earlier);
    Touch(h.InRoot("Log.fdb"));
    Touch(h.InRoot("Core.dll"));
    Touch(h.InRoot("Audit.dll"));
    ChooseMirror(w);
    QVERIFY(Press(w, w.btnRight));
    w.ServerNameEdt->setText("127.0.0.1,1433");
    w.DataBaseEdt->setText("Prod");
    QVERIFY(Press(w, w.btnRight));

    QCOMPARE(static_cast<int>(h.Connection->Requests.size()), attempts);
    for (const auto& request : h.Connection->Requests) {
      QCOMPARE(request.ServerName, std::string("127.0.0.1,1433"));
      QCOMPARE(request.DatabaseName, std::string("Prod"));
    }
    const std::string file = ReadAll(h.InRoot("ORVA.ini"));
    if (accepted == 0) {
      // The Part's message first, then what became of each login.
      QCOMPARE(h.Errors, std::vector<QString>{"Database connection could not be established.\n"
                                              "Login 1: refused\nLogin 2: refused\n"
                                              "Login 3: refused"});
      QCOMPARE(w.MainPageControl->currentIndex(), 2);
      QCOMPARE(file, earlier);
      QCOMPARE(w.DIViewModel->RecordCount(), 0);
      QVERIFY(w.btnLeft->isEnabled() && w.btnRight->isEnabled());
      return;
    }
    QVERIFY(h.Errors.empty());
    QCOMPARE(file,
             "[General]\nLanguage=de\n[DB Settings]\nTimeout=30\nServerName=127.0.0.1,1433\n"
             "DatabaseName=Prod\nEnc=" +
                 enc.toStdString() + "\n");
    QVERIFY(file.find("orva") == std::string::npos && file.find("admin") == std::string::npos);
  }

  // A fetch that hangs does not hold the page: Cancel abandons it and leaves
  // the mirror page idle (the window stays, the engine is not cancelled); a
  // second Cancel closes as ever.
  void cancelAbandonsAHangingFetch() {
    TWizardHarness h;
    TMainFrm& w = h.Window();
    h.MetaDelay = std::chrono::hours(1);  // ends only on the stop request
    w.show();
    w.MetaCbx->setCurrentIndex(0);
    QTest::mouseClick(w.btnRight, Qt::LeftButton);
    QVERIFY(w.StepRunning());
    QVERIFY(w.lblStatus->isVisibleTo(&w));
    QVERIFY(!w.btnRight->isEnabled());
    QVERIFY(w.btnLeft->isEnabled());
    QCOMPARE(w.btnLeft->text(), QString("&Cancel"));

    QTest::mouseClick(w.btnLeft, Qt::LeftButton);
    QVERIFY(!w.StepRunning());
    QVERIFY(w.isVisible());
    QCOMPARE(w.MainPageControl->currentIndex(), 0);
    QVERIFY(w.btnLeft->isEnabled() && w.btnRight->isEnabled());
    QVERIFY(!w.lblStatus->isVisibleTo(&w));
    QVERIFY(TPageStep::WaitUntilFinished(std::chrono::seconds(30)));  // the fetch heard the stop
    QCoreApplication::processEvents();
    QVERIFY(h.Errors.empty());  // its "Operation aborted" never reaches the window
    QCOMPARE(w.MainModuleICBX->count(), 0);
    QVERIFY(!TInstallManager::InstallAbort());

    QTest::mouseClick(w.btnLeft, Qt::LeftButton);
    QVERIFY(!w.isVisible());
  }

  // A database check that hangs does not hold the page: Back abandons it,
  // no further login is tried and its outcome never arrives.
  void backAbandonsAHangingCheck() {
    TWizardHarness h;
    TMainFrm& w = h.Window();
    std::promise<void> release;
    h.Connection->During = [held = release.get_future().share()] { held.wait(); };
    w.show();
    ChooseMirror(w);
    w.MainModuleICBX->setCurrentIndex(0);
    QVERIFY(Press(w, w.btnRight));
    w.ServerNameEdt->setText("db01");
    w.DataBaseEdt->setText("Prod");
    QTest::mouseClick(w.btnRight, Qt::LeftButton);
    QVERIFY(w.StepRunning());
    QVERIFY(w.btnLeft->isEnabled() && !w.btnRight->isEnabled());
    QCOMPARE(w.btnLeft->text(), QString("&Back"));

    QTest::mouseClick(w.btnLeft, Qt::LeftButton);
    QVERIFY(!w.StepRunning());
    QCOMPARE(w.MainPageControl->currentIndex(), 1);
    QVERIFY(w.btnLeft->isEnabled() && w.btnRight->isEnabled());
    release.set_value();
    QVERIFY(TPageStep::WaitUntilFinished(std::chrono::seconds(30)));
    QCoreApplication::processEvents();
    QVERIFY(h.Connection->Requests.size() <= 1);
    QVERIFY(h.Errors.empty());
    QCOMPARE(w.MainPageControl->currentIndex(), 1);
    QCOMPARE(QFile(QString::fromStdString(h.InRoot("ORVA.ini"))).size(), 0);  // nothing written
  }

  // A root another installation holds is refused before the settings file
  // is written there.
  void busyRootIsRefusedBeforeAnyWrite() {
    TWizardHarness h;
    TMainFrm& w = h.Window();
    ChooseMirror(w);  // makes the root
    const std::string lock = h.InRoot(".orva-install.lock");
    const int other = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    QVERIFY(other >= 0);
    QCOMPARE(::flock(other, LOCK_EX | LOCK_NB), 0);
    w.MainModuleICBX->setCurrentIndex(0);
    QVERIFY(Press(w, w.btnRight));
    QCOMPARE(h.Errors, std::vector<QString>{QString::fromStdString(
                           "Another installation is running in " + h.Root() + ".")});
    QCOMPARE(w.MainPageControl->currentIndex(), 1);
    QVERIFY(!QFile::exists(QString::fromStdString(h.InRoot("ORVA.ini"))));

    // Once the other is gone, this wizard holds the root.
    ::close(other);
    h.Errors.clear();
    QVERIFY(Press(w, w.btnRight));
    QVERIFY(h.Errors.empty());
    QCOMPARE(w.MainPageControl->currentIndex(), 2);
    const int third = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
    QVERIFY(third >= 0);
    QCOMPARE(::flock(third, LOCK_EX | LOCK_NB), -1);
    ::close(third);
  }

  // What no other login can change is said once: an empty server name before
  // any attempt, an unreachable server after the first.
  void databaseCheckSaysOnceWhatNoLoginChanges_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("unreachable");
    QTest::addColumn<int>("attempts");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty server name")
        << "" << false << 0
        << "Database connection could not be established.\nThe server name is empty.";
    QTest::newRow("unreachable")
        << "db01" << true << 1
        << "Database connection could not be established.\nLogin 1: refused\nLogins 2 and 3: "
           "not tried, the server was not reached and another login cannot change that";
  }

  void databaseCheckSaysOnceWhatNoLoginChanges() {
    QFETCH(QString, server);
    QFETCH(bool, unreachable);
    QFETCH(int, attempts);
    QFETCH(QString, message);
    TWizardHarness h;
    TMainFrm& w = h.Window();
    h.Connection->Unreachable = unreachable;
    ChooseMirror(w);
    w.MainModuleICBX->setCurrentIndex(0);
    QVERIFY(Press(w, w.btnRight));
    w.ServerNameEdt->setText(server);
    w.DataBaseEdt->setText("Prod");
    QVERIFY(Press(w, w.btnRight));
    QCOMPARE(static_cast<int>(h.Connection->Requests.size()), attempts);
    QCOMPARE(h.Errors, std::vector<QString>{message});
    QCOMPARE(w.MainPageControl->currentIndex(), 2);
  }

  void failedSettingsWriteStopsTheStart() {
    TWizardHarness h;
    TMainFrm& w = h.Window();
    h.Connection->Accepted.insert({"orva", ""});
    ChooseMirror(w);
    w.MainModuleICBX->setCurrentIndex(0);
    QVERIFY(Press(w, w.btnRight));
    w.ServerNameEdt->setText("db01");
    w.DataBaseEdt->setText("Prod");
    std::filesystem::remove_all(h.Root());  // the settings file is gone
    QVERIFY(Press(w, w.btnRight));
    QCOMPARE(h.Errors, std::vector<QString>{
                           QString::fromStdString("Unable to write to " + h.InRoot("ORVA.ini"))});
    QCOMPARE(w.MainPageControl->currentIndex(), 2);
    QCOMPARE(w.DIViewModel->RecordCount(), 0);
    QVERIFY(w.btnLeft->isEnabled() && w.btnRight->isEnabled());
  }

  // Everything already up to date: no workers, the completion arrives inside
  // the database page's own action and the wizard still ends on the last page
  // with Back disabled.
  void runWithoutWorkersEndsUpToDate() {
    TWizardHarness h;
    TMainFrm& w = h.Window();
    w.show();
    h.Connection->Accepted.insert({"orva", ""});
    for (const char* file : {"Log.fdb", "Core.dll", "Reports.dll", "Audit.dll"}) {
      Touch(h.InRoot(file));
    }
    ChooseMirror(w);
    w.ModulesCLBX->item(0)->setCheckState(Qt::Checked);
    QVERIFY(Press(w, w.btnRight));
    w.ServerNameEdt->setText("db01");
    w.DataBaseEdt->setText("Prod");
    QVERIFY(Press(w, w.btnRight));

    QVERIFY(h.Errors.empty());
    QCOMPARE(w.MainPageControl->currentIndex(), 4);
    QVERIFY(w.UpdatePanel->isVisibleTo(w.tabComplete));
    QVERIFY(!w.SuccessPanel->isVisibleTo(w.tabComplete));
    QVERIFY(!w.NotSuccessPanel->isVisibleTo(w.tabComplete));
    QVERIFY(!w.btnLeft->isEnabled());
    QVERIFY(w.btnRight->isEnabled());
    QCOMPARE(w.btnRight->text(), QString("&Done"));
    QVERIFY(!w.EnablingManual);
    // Main module first, then the ticked ones in list order.
    QCOMPARE(Descriptions(w), (QStringList{"Core (Already to date)", "Reports (Already to date)",
                                           "Audit (Already to date)"}));

    // No default button, but Done has the keyboard: Space ends the wizard.
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.btnRight));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QVERIFY(!w.isVisible());
  }

  // A staging area without its transaction is what a kill during staging
  // leaves: the run removes it before its plan, and the last page and the
  // log say so. Without one the page says nothing of a repair.
  void theLastPageTellsWhatTheRepairOfAnInterruptedUpdateDid_data() {
    QTest::addColumn<bool>("interrupted");
    QTest::newRow("staging left by a kill") << true;
    QTest::newRow("nothing to repair") << false;
  }

  void theLastPageTellsWhatTheRepairOfAnInterruptedUpdateDid() {
    QFETCH(bool, interrupted);
    const QString said = QStringLiteral("The staging area of an interrupted update was removed");
    QTemporaryDir logs;
    const std::string logPath = QDir(logs.path()).filePath("installer.log").toStdString();
    THarnessOptions options;
    options.Customize = [&logPath](TWizardEnvironment& environment) {
      environment.Log = std::make_shared<TWizardLog>(logPath);
    };
    TWizardHarness h(options);
    TMainFrm& w = h.Window();
    w.show();
    h.Connection->Accepted.insert({"orva", ""});
    for (const char* file : {"Log.fdb", "Core.dll", "Audit.dll"}) Touch(h.InRoot(file));
    if (interrupted) Touch(h.InRoot(".orva-transaction/new/Core.dll"), "staged, never committed");
    ChooseMirror(w);
    QVERIFY(Press(w, w.btnRight));
    w.ServerNameEdt->setText("db01");
    w.DataBaseEdt->setText("Prod");
    QVERIFY(Press(w, w.btnRight));

    QVERIFY(h.Errors.empty());
    QCOMPARE(w.MainPageControl->currentIndex(), 4);
    QVERIFY(!std::filesystem::exists(h.InRoot(".orva-transaction")));
    QCOMPARE(w.lblRecovery->isVisibleTo(w.tabComplete), interrupted);
    QCOMPARE(w.lblRecovery->text().startsWith(said), interrupted);
    QCOMPARE(QString::fromStdString(ReadAll(logPath)).contains("recovered: " + said), interrupted);
  }
};

}  // namespace orva::wizard::test

QTEST_MAIN(orva::wizard::test::PageActionsTest)
#include "page_actions_test.moc"
