// Whole runs through the window: modules downloaded from a fixture mirror into
// a temporary install root, ending in each outcome of the completion page, and
// closing the window while a run is still going on.
#include <QAccessible>
#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStringListModel>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <filesystem>
#include <fstream>

#include "app/wizard/details_dialog.h"
#include "app/wizard/grid_view.h"
#include "app/wizard/log_dialog.h"
#include "app/wizard/main_frm.h"
#include "app/wizard/progress_model.h"
#include "app/wizard/rich_text.h"
#include "installer/install_manager.h"
#include "tests/support/http/http_fixture.h"
#include "tests/support/tds/tds_responder.h"
#include "wizard_fixture.h"

namespace orva::wizard::test {
namespace {

using orva::test::HttpFixture;
using orva::test::HttpResponse;

// Creates any missing parent folders, then replaces the file's content; the result is the stream's
// state after the write, so it is false when the file could not be opened or written.
// create_directories throws rather than returning on failure.
bool Write(const std::string& path, const std::string& content) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream file(path, std::ios::binary);
  file << content;
  return static_cast<bool>(file);
}

// An empty file at path, made with its folders; the run tests use it to put Log.fdb in the install
// root before the wizard starts.
void Touch(const std::string& path) { Write(path, ""); }

// Mirror, module and database pages with the given optional modules ticked.
void RunUntilInstalling(TWizardHarness& h, const std::vector<int>& ticked,
                        const std::string& server = "db") {
  // Registers the one pair the fake connection accepts, for the database Prod set below. A QVERIFY
  // that fails returns from this helper only, so the caller goes on and its own checks on the page
  // index report the failure.
  TMainFrm& w = h.Window();
  h.Connection->Accepted.insert({"orva", ""});
  w.MetaCbx->setCurrentIndex(0);
  QVERIFY(Press(w, w.btnRight));
  w.MainModuleICBX->setCurrentIndex(0);
  // These are rows of the optional list, not catalogue indices: with the sample catalogue, row 0
  // is Reports, its only optional module.
  for (int row : ticked) w.ModulesCLBX->item(row)->setCheckState(Qt::Checked);
  QVERIFY(Press(w, w.btnRight));
  w.ServerNameEdt->setText(QString::fromStdString(server));
  w.DataBaseEdt->setText("Prod");
  // The third press passes the database check and starts the run, leaving the window on the
  // install page.
  QVERIFY(Press(w, w.btnRight));
}

}  // namespace

class WizardRunTest : public QObject {
  Q_OBJECT

 private slots:
  // Success ticks no optional module; failure ticks Reports, whose download the mirror answers
  // with 404.
  void runEndsInOutcome_data() {
    QTest::addColumn<bool>("withFailure");
    QTest::newRow("success") << false;
    QTest::newRow("failure") << true;
  }

  void runEndsInOutcome() {
    QFETCH(bool, withFailure);
    HttpFixture mirror;
    // Core and Audit are served as short text bodies; Reports fails whenever it is ticked.
    mirror.Route("/Core.dll", HttpResponse::Text("core bytes"));
    mirror.Route("/Audit.dll", HttpResponse::Text("audit bytes"));
    mirror.Route("/Reports.dll", HttpResponse::Failure(404, "Not Found"));
    mirror.Start();

    // The database check goes through ODBC to the login responder, which
    // knows only the second login.
    QTemporaryDir config;
    // A private freetds.conf holding only an empty [global] section, named through FREETDSCONF,
    // keeps the machine's FreeTDS configuration out of the check.
    const QString conf = QDir(config.path()).filePath("freetds.conf");
    QVERIFY(Write(conf.toStdString(), "[global]\n"));
    qputenv("FREETDSCONF", conf.toLocal8Bit());
    // The responder accepts one login: user orva, password secret-pass, database Prod; LoginCount
    // below expects the check to make two logins before it passes.
    orva::test::tds::TdsResponder database({{"orva", "secret-pass", "Prod"}});

    // true selects the ODBC check, so the fake connection is not consulted. Modules 0, 3 and 4 are
    // Core, Reports and Audit; Hidden and Viewer Pack get no mirror address.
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
    // The settings written when the database page is passed hold the server, the database and
    // Enc=1, and no user or password line.
    std::ifstream settings(h.InRoot("ORVA.ini"));
    QCOMPARE(std::string(std::istreambuf_iterator<char>(settings), {}),
             "[DB Settings]\nServerName=127.0.0.1," + std::to_string(database.Port()) +
                 "\nDatabaseName=Prod\nEnc=1\n");

    // Page 4 is the completion page; the run may still be ending when it shows, so the second wait
    // is for the install manager to stop.
    QTRY_COMPARE_WITH_TIMEOUT(w.MainPageControl->currentIndex(), 4, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!TInstallManager::Running(), 30000);
    // On the completion page Back is off and only the right button works; the success and failure
    // panels show one at a time, and the update panel not at all.
    QVERIFY(!w.btnLeft->isEnabled());
    QVERIFY(w.btnRight->isEnabled());
    QVERIFY(!w.UpdatePanel->isVisibleTo(w.tabComplete));
    QCOMPARE(w.SuccessPanel->isVisibleTo(w.tabComplete), !withFailure);
    QCOMPARE(w.NotSuccessPanel->isVisibleTo(w.tabComplete), withFailure);
    QCOMPARE(w.lblSummary->text().startsWith("Modules: "), true);
    if (!withFailure) {
      // Two installed: Core, the main module, and Audit, a required one; Reports was not ticked.
      QCOMPARE(w.lblSummary->text(),
               QStringLiteral("Modules: 2 installed, 0 up to date, 0 kept, 0 failed, 0 cancelled"));
      std::ifstream core(h.InRoot("Core.dll"));
      QCOMPARE(std::string(std::istreambuf_iterator<char>(core), {}), std::string("core bytes"));
      QCOMPARE(w.ErrorViewModel->rowCount(), 0);
    } else {
      // RichTextPlain strips the entry's markup; each entry ends with its module's name in
      // parentheses.
      QVERIFY(w.ErrorViewModel->rowCount() >= 1);
      const QString first = RichTextPlain(w.ErrorViewModel->stringList().first().toStdString());
      QVERIFY2(first.contains("( Reports )"), qPrintable(first));
    }
  }

  // A failed run tells what became of every row: the error list keeps the
  // entries' form with paths relative to the root and without the notes of
  // transfers the run's cancel ended; the summary counts the rows; Details
  // shows each row's state and, for a failure, its step, address and message;
  // the errors can be copied.
  void aFailedRunTellsEveryRow_data() {
    // fault selects what goes wrong: digest spoils Core's checksum, setup ticks Reports as a
    // set-up program that the fake OS fails to start.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QStringList>("details");  // "module|state|step|message"
    // The logged lines need only appear in order, not next to each other, and each is matched with
    // the "Z " that comes before an entry's text.
    QTest::addColumn<QStringList>("logged");   // lines in this order, @ the mirror, % the root
    // Core's mismatch ends the run while Audit is held by a stalled download, so Audit is
    // cancelled; with Reports unticked the plan has two rows.
    QTest::newRow("digest")
        << "digest"
        << "Modules: 0 installed, 0 up to date, 0 kept, 1 failed, 1 cancelled"
        << QStringList{"The download of @/Core.dll does not match its SHA-256 checksum. ( Core )"}
        << QStringList{
               "Core|failed|download|The download of @/Core.dll does not match its SHA-256 "
               "checksum.",
               "Audit|cancelled||"}
        << QStringList{"catalogue: http://127.0.0.1:1/working",
                       "database check passed: server db, database Prod",
                       "run: main module \"Core\", install root %", "plan: 2 rows",
                       "dll Core: failed (@/Core.dll)",
                       "error: The download of @/Core.dll does not match its SHA-256 checksum. "
                       "( Core )",
                       "outcome: failed"};
    // The fake OS prints "about to start" and returns -1 for the captured run; the log gives the
    // program's full path, while the error list names Reports.exe relative to the root. Core and
    // Audit download normally.
    QTest::newRow("set-up program")
        << "setup" << "Modules: 2 installed, 0 up to date, 0 kept, 1 failed, 0 cancelled"
        << QStringList{"The program Reports.exe could not be started: the system refused to start "
                       "it. ( Reports )"}
        << QStringList{"Core|installed||", "Reports|failed|running the set-up program|The program "
                       "Reports.exe could not be started: the system refused to start it.",
                       "Audit|installed||"}
        << QStringList{"plan: 3 rows",
                       "exe Reports: output of %/Reports.exe:\n  | about to start",
                       "exe Reports: failed",  // only a failed transfer names its address
                       "error: The program %/Reports.exe could not be started: the system "
                       "refused to start it. ( Reports )",
                       "outcome: failed"};
  }

  void aFailedRunTellsEveryRow() {
    QFETCH(QString, fault);
    QFETCH(QString, summary);
    QFETCH(QStringList, listed);
    QFETCH(QStringList, details);
    QFETCH(QStringList, logged);
    // Audit stalls after 1000 of 100000 bytes only in the digest row, where it must still be
    // running when Core fails; in the setup row it completes.
    HttpFixture mirror;
    mirror.Route("/Core.dll", HttpResponse::Text("core bytes"));
    mirror.Route("/Reports.exe", HttpResponse::Text("set-up program"));
    HttpResponse stalled = HttpResponse::Text(std::string(100000, 'x'));
    stalled.StallAfter = 1000;
    mirror.Route("/Audit.dll", fault == "digest" ? stalled : HttpResponse::Text("audit bytes"));
    mirror.Start();
    // The mirror's base address, which replaces @ in the expected texts.
    const QString base = QString::fromStdString(mirror.Url(""));

    QTemporaryDir logs;
    // The orva folder does not exist, so the log has to make it. Customize runs after the rest of
    // the environment is set up, so this log replaces the default one.
    const QString logPath = QDir(logs.path()).filePath("orva/installer.log");
    THarnessOptions options;
    options.Customize = [&logPath](TWizardEnvironment& environment) {
      environment.Log = std::make_shared<TWizardLog>(logPath.toStdString());
    };
    TWizardHarness h(options);
    h.Catalogue.Modules[0].url = mirror.Url("/Core.dll");
    h.Catalogue.Modules[4].url = mirror.Url("/Audit.dll");
    TModuleInfo& reports = h.Catalogue.Modules[3];
    reports.url = mirror.Url("/Reports.exe");
    // Making Reports an exe with autorun sends it through the set-up program step, where
    // TFakeOs::ShellExecute_Captured fails.
    reports.moduleType = "exe";
    reports.autorun = true;
    reports.overwrite = true;  // a program is run only when it may be replaced
    // Only the digest row replaces Core's expected checksum; the data above expect the download
    // then to fail its SHA-256 check.
    if (fault == "digest") h.Catalogue.Modules[0].sha256 = std::string(64, '0');
    Touch(h.InRoot("Log.fdb"));
    TMainFrm& w = h.Window();
    w.show();
    RunUntilInstalling(h, fault == "setup" ? std::vector<int>{0} : std::vector<int>{});
    QTRY_COMPARE_WITH_TIMEOUT(w.MainPageControl->currentIndex(), 4, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!TInstallManager::Running(), 30000);

    // The error list is compared as plain text once @ is expanded, in the order the run added its
    // entries.
    QVERIFY(w.NotSuccessPanel->isVisibleTo(w.tabComplete));
    QStringList shown;
    for (const QString& entry : w.ErrorViewModel->stringList())
      shown << RichTextPlain(entry.toStdString());
    for (QString& line : listed) line.replace("@", base);
    QCOMPARE(shown, listed);
    QTRY_COMPARE(w.lblSummary->text(), summary);  // the last rows may still be on their way
    QVERIFY(w.OutcomeBar->isVisibleTo(w.tabComplete));

    // Each table row is joined as module|state|step|message to match details; the address column
    // must be filled for exactly the failed rows.
    QTest::mouseClick(w.btnDetails, Qt::LeftButton);
    auto* view = qobject_cast<TDetailsDialog*>(w.DetailsView);
    QVERIFY(view != nullptr && view->isVisible());
    const QTableWidget& table = *view->Table();
    QStringList rows;
    for (int row = 0; row < table.rowCount(); ++row) {
      QStringList cells;
      for (const int column : {TDetailsDialog::Module, TDetailsDialog::State, TDetailsDialog::Step,
                               TDetailsDialog::Message})
        cells << table.item(row, column)->text();
      rows << cells.join('|');
      // Only a failure names where its file was to come from.
      QCOMPARE(table.item(row, TDetailsDialog::Address)->text().isEmpty(),
               table.item(row, TDetailsDialog::State)->text() != "failed");
    }
    for (QString& line : details) line.replace("@", base);
    QCOMPARE(rows, details);
    // The table is read-only: item (0, 0) carries no editable flag.
    QVERIFY(!(table.item(0, 0)->flags() & Qt::ItemIsEditable));
    view->close();

    // Ctrl+C copies the selected entry, "Copy all" every entry.
    QClipboard* clipboard = QGuiApplication::clipboard();
    // The clipboard is cleared first so a stale copy cannot pass; the copy keys go to the error
    // view with row 0 selected and focused.
    clipboard->clear();
    w.ErrorView->setFocus();
    w.ErrorView->selectRow(0);
    QTest::keySequence(w.ErrorView, QKeySequence::Copy);
    QCOMPARE(clipboard->text(), listed.first());
    QStringList menu;
    for (const QAction* action : w.ErrorView->actions()) menu << action->text();
    // Actions are in menu order, so at(1) is Copy all, which joins every entry with a newline.
    QCOMPARE(menu, (QStringList{"Copy", "Copy all"}));
    clipboard->clear();
    w.ErrorView->actions().at(1)->trigger();
    QCOMPARE(clipboard->text(), listed.join('\n'));

    // The log has the run's lines, as the command line writes them.
    QFile file(logPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // at moves to each line found, so the next must start at or after it; @ becomes the mirror and
    // % the root before each search.
    qsizetype at = 0;
    for (QString line : logged) {
      line.replace("@", base).replace("%", QString::fromStdString(h.Root()));
      const qsizetype found = text.indexOf("Z " + line + "\n", at);
      QVERIFY2(found >= 0,
               qPrintable(line + "\nnot after " + QString::number(at) + " in\n" + text));
      at = found;
    }
    // Open log reads the file anew: by then the log may have grown, so the dialog must show the
    // current text, and that text must start with what was checked above.
    QVERIFY(w.btnOpenLog->isVisible());
    QTest::mouseClick(w.btnOpenLog, Qt::LeftButton);
    auto* logView = qobject_cast<TLogDialog*>(w.LogView);
    QVERIFY(logView != nullptr && logView->isVisible());
    QFile again(logPath);
    QVERIFY(again.open(QIODevice::ReadOnly));
    const QString now = QString::fromUtf8(again.readAll());
    QVERIFY2(now.startsWith(text), qPrintable(now));
    QCOMPARE(logView->Text()->toPlainText(), now);
    QVERIFY(logView->Text()->isReadOnly());
  }

  // The bar above the grid weighs each row by the length its download
  // declares, and a row of unknown length as an average one: 10 bytes done
  // and 100000 at half, beside a chunked download, is a third of the run (by
  // number it would be half). Once every row has ended, cancelled ones
  // included, the bar is full.
  void theOverallBarWeighsRowsByTheirBytes() {
    // Core's 10 bytes complete; Audit sends 50000 of 100000 bytes and stalls; Reports is sent
    // chunked, so no length is declared, and stalls after 500.
    HttpFixture mirror;
    mirror.Route("/Core.dll", HttpResponse::Text("core bytes"));
    HttpResponse half = HttpResponse::Text(std::string(100000, 'a'));
    half.StallAfter = 50000;
    mirror.Route("/Audit.dll", half);
    HttpResponse unsized = HttpResponse::Text(std::string(1000, 'r'));
    unsized.Framing = HttpResponse::BodyFraming::Chunked;
    unsized.StallAfter = 500;
    mirror.Route("/Reports.dll", unsized);
    mirror.Start();

    TWizardHarness h;
    h.Catalogue.Modules[0].url = mirror.Url("/Core.dll");
    h.Catalogue.Modules[3].url = mirror.Url("/Reports.dll");
    h.Catalogue.Modules[4].url = mirror.Url("/Audit.dll");
    Touch(h.InRoot("Log.fdb"));
    TMainFrm& w = h.Window();
    w.show();
    // Ticks Reports, so three rows run; the stalls keep the window on the install page, index 3.
    RunUntilInstalling(h, {0});
    QCOMPARE(w.MainPageControl->currentIndex(), 3);

    // Finds the first trace whose description starts with the module's name, or a default trace
    // when none does.
    const auto row = [&w](const char* module) {
      for (const TRowTrace& trace : w.DIViewModel->Traces())
        if (trace.Description.rfind(module, 0) == 0) return trace;
      return TRowTrace{};
    };
    // The last status in a row's course, or -1 before it has any; STATUS_DONE or a percentage such
    // as 50.
    const auto statusOf = [&row](const char* module) {
      const TRowTrace trace = row(module);
      return trace.Course.empty() ? -1 : trace.Course.back();
    };
    // Worked weights: the known lengths 10 and 100000 average 50005, which Reports is counted as,
    // for a total of 150015. Done is 10 + 50000 = 50010, and 50010 / 150015 is a third, shown as
    // 333. By rows it would be 1.5 of 3.
    QTRY_VERIFY_WITH_TIMEOUT(statusOf("Core") == STATUS_DONE && statusOf("Audit") == 50, 30000);
    QCOMPARE(row("Audit").Length, uint64_t{100000});
    QCOMPARE(row("Reports").Length, uint64_t{0});
    // The label counts ended rows, while the bar weighs bytes.
    QCOMPARE(w.lblOverall->text(), QStringLiteral("1 of 3 modules"));
    QCOMPARE(w.OverallBar->value(), 333);
    // The bar's accessible name and description tell a screen reader how its percentage is made.
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(w.OverallBar);
    QVERIFY(bar != nullptr);
    QCOMPARE(bar->text(QAccessible::Name), QStringLiteral("Progress of all modules"));
    QCOMPARE(bar->text(QAccessible::Description),
             QStringLiteral("33% done, each module weighed by its download size; a module of "
                            "unknown size counts as an average one"));

    // Closing cancels the two stalled rows and waits; once every row has ended, cancelled ones
    // too, the count reaches 3 and the bar its maximum.
    QVERIFY(w.close());
    QVERIFY(!TInstallManager::Running());
    QCOMPARE(w.lblOverall->text(), QStringLiteral("3 of 3 modules"));
    QCOMPARE(w.OverallBar->value(), w.OverallBar->maximum());
  }

  // Closing during a run cancels it and waits, serving the workers' hand-offs.
  void closeDuringRunWaitsForTheEnd() {
    HttpFixture mirror;
    // Core and Audit both point at the same stalled route, so the run cannot finish by itself.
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
    // During the run both buttons are off, so closing is the only way out.
    QVERIFY(!w.btnLeft->isEnabled() && !w.btnRight->isEnabled());

    // close returns only after the run has stopped; the run is marked aborted, the window moves to
    // the completion page, and Core.dll never appears because its download never finished.
    QVERIFY(w.close());
    QVERIFY(!TInstallManager::Running());
    QVERIFY(TInstallManager::InstallAbort());
    QCOMPARE(w.MainPageControl->currentIndex(), 4);
    QVERIFY(!std::filesystem::exists(h.InRoot("Core.dll")));
  }
};

}  // namespace orva::wizard::test

// QTEST_MAIN makes the program's main, which runs every slot of WizardRunTest in order.
QTEST_MAIN(orva::wizard::test::WizardRunTest)
#include "wizard_run_test.moc"
