// Whole runs through the window: modules downloaded from a fixture mirror into
// a temporary install root, ending in each outcome of the completion page, and
// closing the window while a run is still going on.
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QtTest>
#include <filesystem>
#include <fstream>

#include "app/wizard/main_frm.h"
#include "app/wizard/rich_text.h"
#include "installer/install_manager.h"
#include "tests/support/http/http_fixture.h"
#include "tests/support/tds/tds_responder.h"
#include "wizard_fixture.h"

namespace orva::wizard::test {
namespace {

using orva::test::HttpFixture;
using orva::test::HttpResponse;

bool Write(const std::string& path, const std::string& content) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream file(path, std::ios::binary);
  file << content;
  return static_cast<bool>(file);
}

void Touch(const std::string& path) { Write(path, ""); }

// Mirror, module and database pages with the given optional modules ticked.
void RunUntilInstalling(TWizardHarness& h, const std::vector<int>& ticked,
                        const std::string& server = "db") {
  TMainFrm& w = h.Window();
  h.Connection->Accepted.insert({"orva", ""});
  w.MetaCbx->setCurrentIndex(0);
  QVERIFY(Press(w, w.btnRight));
  w.MainModuleICBX->setCurrentIndex(0);
  for (int row : ticked) w.ModulesCLBX->item(row)->setCheckState(Qt::Checked);
  QVERIFY(Press(w, w.btnRight));
  w.ServerNameEdt->setText(QString::fromStdString(server));
  w.DataBaseEdt->setText("Prod");
  QVERIFY(Press(w, w.btnRight));
}

}  // namespace

class WizardRunTest : public QObject {
  Q_OBJECT

 private slots:
  void runEndsInOutcome_data() {
    QTest::addColumn<bool>("withFailure");
    QTest::newRow("success") << false;
    QTest::newRow("failure") << true;
  }

  void runEndsInOutcome() {
    QFETCH(bool, withFailure);
    HttpFixture mirror;
    mirror.Route("/Core.dll", HttpResponse::Text("core bytes"));
    mirror.Route("/Audit.dll", HttpResponse::Text("audit bytes"));
    mirror.Route("/Reports.dll", HttpResponse::Failure(404, "Not Found"));
    mirror.Start();

    // The database check goes through ODBC to the login responder, which
    // knows only the second login.
    QTemporaryDir config;
    const QString conf = QDir(config.path()).filePath("freetds.conf");
    QVERIFY(Write(conf.toStdString(), "[global]\n"));
    qputenv("FREETDSCONF", conf.toLocal8Bit());
    orva::test::tds::TdsResponder database({{"orva", "secret-pass", "Prod"}});

    TWizardHarness h(true);
    h.Catalogue.Modules[0].url = mirror.Url("/Core.dll");
    h.Catalogue.Modules[3].url = mirror.Url("/Reports.dll");
    h.Catalogue.Modules[4].url = mirror.Url("/Audit.dll");
    Touch(h.InRoot("Log.fdb"));
    TMainFrm& w = h.Window();
    w.show();
    RunUntilInstalling(h, withFailure ? std::vector<int>{0} : std::vector<int>{},
                       "127.0.0.1," + std::to_string(database.Port()));
    QVERIFY(h.Errors.empty());
    QCOMPARE(database.LoginCount(), 2);
    std::ifstream settings(h.InRoot("ORVA.ini"));
    QCOMPARE(std::string(std::istreambuf_iterator<char>(settings), {}),
             "[DB Settings]\nServerName=127.0.0.1," + std::to_string(database.Port()) +
                 "\nDatabaseName=Prod\nEnc=1\n");

    QTRY_COMPARE_WITH_TIMEOUT(w.MainPageControl->currentIndex(), 4, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!TInstallManager::Running(), 30000);
    QVERIFY(!w.btnLeft->isEnabled());
    QVERIFY(w.btnRight->isEnabled());
    QVERIFY(!w.UpdatePanel->isVisibleTo(w.tabComplete));
    QCOMPARE(w.SuccessPanel->isVisibleTo(w.tabComplete), !withFailure);
    QCOMPARE(w.NotSuccessPanel->isVisibleTo(w.tabComplete), withFailure);
    if (!withFailure) {
      std::ifstream core(h.InRoot("Core.dll"));
      QCOMPARE(std::string(std::istreambuf_iterator<char>(core), {}), std::string("core bytes"));
      QCOMPARE(w.ErrorViewModel->rowCount(), 0);
    } else {
      QVERIFY(w.ErrorViewModel->rowCount() >= 1);
      const QString first = RichTextPlain(w.ErrorViewModel->stringList().first().toStdString());
      QVERIFY2(first.contains("( Reports )"), qPrintable(first));
    }
  }

  // Closing during a run cancels it and waits, serving the workers' hand-offs.
  void closeDuringRunWaitsForTheEnd() {
    HttpFixture mirror;
    HttpResponse stalled = HttpResponse::Text(std::string(100000, 'x'));
    stalled.StallAfter = 1000;
    mirror.Route("/Core.dll", stalled);
    mirror.Start();

    TWizardHarness h;
    h.Catalogue.Modules[0].url = mirror.Url("/Core.dll");
    h.Catalogue.Modules[4].url = mirror.Url("/Core.dll");
    Touch(h.InRoot("Log.fdb"));
    TMainFrm& w = h.Window();
    w.show();
    RunUntilInstalling(h, {});
    QCOMPARE(w.MainPageControl->currentIndex(), 3);
    QVERIFY(TInstallManager::Running());
    QVERIFY(!w.btnLeft->isEnabled() && !w.btnRight->isEnabled());

    QVERIFY(w.close());
    QVERIFY(!TInstallManager::Running());
    QVERIFY(InstallAbort);
    QCOMPARE(w.MainPageControl->currentIndex(), 4);
    QVERIFY(!std::filesystem::exists(h.InRoot("Core.dll")));
  }
};

}  // namespace orva::wizard::test

QTEST_MAIN(orva::wizard::test::WizardRunTest)
#include "wizard_run_test.moc"
