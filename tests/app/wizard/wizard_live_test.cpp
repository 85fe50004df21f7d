// The window stays live while a page's slow step runs: it keeps serving its
// event loop during the catalogue fetch and the database check, presses made
// meanwhile never reach the next page, closing abandons the step at once, and
// an unset mirror is refused without a request.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QtTest>
#include <cstdlib>
#include <filesystem>

#include "app/wizard/main_frm.h"
#include "app/wizard/page_step.h"
#include "tests/support/http/http_fixture.h"
#include "wizard_fixture.h"

namespace orva::wizard::test {
namespace {

using orva::test::HttpFixture;
using orva::test::HttpResponse;

// Counts the ticks of a timer on the GUI thread.
class TTicker {
 public:
  TTicker() {
    QObject::connect(&timer_, &QTimer::timeout, [this] { ++ticks; });
    timer_.start(100);
  }
  int ticks = 0;

 private:
  QTimer timer_;
};

// A loopback port that accepts connections (the kernel's backlog) and never
// answers: a database login there waits for its time-out.
class TSilentServer {
 public:
  TSilentServer() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
          ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
          ::listen(fd_, 8) == 0;
    port_ = ntohs(address.sin_port);
  }
  ~TSilentServer() { ::close(fd_); }
  bool Ok() const { return ok_; }
  QString Server() const { return QStringLiteral("127.0.0.1,%1").arg(port_); }

 private:
  int fd_;
  bool ok_ = false;
  uint16_t port_ = 0;
};

// Mirror and module pages passed; the database page shows `server`.
bool UpToDatabasePage(TWizardHarness& h, const QString& server) {
  TMainFrm& w = h.Window();
  w.MetaCbx->setCurrentIndex(0);
  if (!Press(w, w.btnRight)) return false;
  w.MainModuleICBX->setCurrentIndex(0);
  if (!Press(w, w.btnRight)) return false;
  w.ServerNameEdt->setText(server);
  w.DataBaseEdt->setText(QStringLiteral("Prod"));
  return w.MainPageControl->currentIndex() == 2;
}

}  // namespace

class WizardLiveTest : public QObject {
  Q_OBJECT

 private slots:
  // Presses during a slow fetch (Next three times, the accelerator, Enter)
  // have no effect: the wizard ends on the module page, never further, and
  // the event loop kept turning all along.
  void pressesDuringTheFetchAreDiscarded() {
    TWizardHarness h;
    h.MetaDelay = std::chrono::seconds(3);
    TMainFrm& w = h.Window();
    w.show();
    w.MetaCbx->setCurrentIndex(0);
    QTest::mouseClick(w.btnRight, Qt::LeftButton);
    QVERIFY(w.StepRunning());
    // Cancel stays usable while the catalogue loads; Next waits for it.
    QVERIFY(w.btnLeft->isEnabled() && !w.btnRight->isEnabled());
    QVERIFY(w.lblStatus->isVisible());
    QCOMPARE(w.cursor().shape(), Qt::WaitCursor);

    TTicker ticker;
    int presses = 0;
    QTimer presser;
    QObject::connect(&presser, &QTimer::timeout, [&] {
      if (!w.StepRunning()) return;
      ++presses;
      QTest::mouseClick(w.btnRight, Qt::LeftButton);
      QTest::keyClick(&w, Qt::Key_N, Qt::AltModifier);
      QTest::keyClick(w.MetaCbx, Qt::Key_Down);  // would pick the other mirror
      QTest::keyClick(&w, Qt::Key_Return);
    });
    presser.start(500);
    QVERIFY(QTest::qWaitFor([&] { return !w.StepRunning(); }, 30000));
    presser.stop();
    QTest::qWait(200);  // anything left queued would arrive now

    QVERIFY2(presses >= 3, qPrintable(QString::number(presses)));
    QVERIFY2(ticker.ticks >= 5, qPrintable(QString::number(ticker.ticks)));
    QVERIFY(h.Errors.empty());
    QCOMPARE(w.MainPageControl->currentIndex(), 1);
    QCOMPARE(h.MetaRequests, std::vector<std::string>{"http://127.0.0.1:1/working"});
    QCOMPARE(w.MetaCbx->currentIndex(), 0);
    QVERIFY(w.btnLeft->isEnabled() && w.btnRight->isEnabled());
    QVERIFY(!w.lblStatus->isVisible());
    QCOMPARE(w.cursor().shape(), Qt::ArrowCursor);
  }

  // A database server that never answers: the window keeps serving events,
  // typing into the page is discarded, and closing ends at once.
  void hangingDatabaseCheckKeepsTheWindowLiveAndClosesAtOnce() {
    TSilentServer silent;
    QVERIFY(silent.Ok());
    QTemporaryDir config;  // FreeTDS reads freetds.conf: keep the machine's out
    const QString conf = QDir(config.path()).filePath("freetds.conf");
    QFile file(conf);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("[global]\n") > 0);
    file.close();
    qputenv("FREETDSCONF", conf.toLocal8Bit());
    TWizardHarness h(true);
    TMainFrm& w = h.Window();
    w.show();
    QVERIFY(UpToDatabasePage(h, silent.Server()));
    QTest::mouseClick(w.btnRight, Qt::LeftButton);
    QVERIFY(w.StepRunning());

    TTicker ticker;
    QTest::qWait(1500);
    QVERIFY2(ticker.ticks >= 5, qPrintable(QString::number(ticker.ticks)));
    QTest::keyClicks(w.ServerNameEdt, QStringLiteral("typed"));
    QCOMPARE(w.ServerNameEdt->text(), silent.Server());
    QVERIFY(w.StepRunning());

    QElapsedTimer closing;
    closing.start();
    QVERIFY(w.close());
    QVERIFY(!w.isVisible());
    QVERIFY2(closing.elapsed() < 5000, qPrintable(QString::number(closing.elapsed())));
    QVERIFY(!w.StepRunning());
    // The abandoned login ends with its time-out; its outcome is dropped.
    QVERIFY(TPageStep::WaitUntilFinished(std::chrono::seconds(30)));
    QCoreApplication::processEvents();
    QVERIFY(h.Errors.empty());
    QVERIFY(!std::filesystem::exists(h.InRoot("ORVA.ini")) ||
            std::filesystem::file_size(h.InRoot("ORVA.ini")) == 0);
  }

  // A mirror that sends nothing: closing ends the window at once and the
  // stop reaches the transfer, which ends long before the stall limit.
  void closingDuringTheFetchAbandonsTheTransfer() {
    HttpFixture mirror;
    HttpResponse stalled = HttpResponse::Text(std::string(1000, '{'), "application/json");
    stalled.StallAfter = 0;
    mirror.Route("/working/download/orvadll/meta.json", stalled);
    mirror.Start();
    THarnessOptions options;
    options.RealCatalogue = true;
    options.WorkingMirror = mirror.Url("/working");
    TWizardHarness h(options);
    TMainFrm& w = h.Window();
    w.show();
    w.MetaCbx->setCurrentIndex(0);
    QTest::mouseClick(w.btnRight, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return mirror.RequestCount() == 1; }, 30000));
    QVERIFY(w.StepRunning());

    QElapsedTimer closing;
    closing.start();
    QVERIFY(w.close());
    QVERIFY2(closing.elapsed() < 5000, qPrintable(QString::number(closing.elapsed())));
    // The client's low-speed limit is a minute: ending well within it shows
    // the stop reached the transfer.
    QVERIFY(TPageStep::WaitUntilFinished(std::chrono::seconds(20)));
    QCoreApplication::processEvents();
    QVERIFY(h.Errors.empty());
    QCOMPARE(w.MainPageControl->currentIndex(), 0);
  }

  // A mirror that stays busy: while the wizard waits before the next attempt
  // the status line says which attempt comes and how long the wait is, and
  // Cancel ends the wait; after the last attempt the message names the
  // catalogue's address and the attempts made.
  void aBusyMirrorShowsTheAttemptsAndTheirEnd() {
    HttpFixture mirror;
    mirror.Route("/working/download/orvadll/meta.json", [](const orva::test::HttpRequest&) {
      HttpResponse busy = HttpResponse::Failure(503, "Service Unavailable");
      busy.Headers.push_back({"Retry-After", "60"});
      return busy;
    });
    mirror.Start();
    for (const long delayMax : {3600L, 0L}) {
      THarnessOptions options;
      options.RealCatalogue = true;
      options.WorkingMirror = mirror.Url("/working");
      options.Customize = [delayMax](TWizardEnvironment& environment) {
        environment.Settings.Retries = 3;
        environment.Settings.RetryDelayMaxSeconds = delayMax;
      };
      TWizardHarness h(options);
      TMainFrm& w = h.Window();
      w.show();
      w.MetaCbx->setCurrentIndex(0);
      if (delayMax > 0) {
        QTest::mouseClick(w.btnRight, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(w.lblStatus->text().contains("attempt 2 of 4, waiting 60 s"),
                                 30000);
        QCOMPARE(w.lblStatus->text(),
                 QStringLiteral("Loading the module list from the server…\n"
                                "HTTP/1.1 503 Service Unavailable; attempt 2 of 4, waiting 60 s"));
        QVERIFY(w.btnLeft->isEnabled());
        QTest::mouseClick(w.btnLeft, Qt::LeftButton);
        QVERIFY(!w.StepRunning());
        QVERIFY(w.isVisible());
        QVERIFY(!w.lblStatus->text().contains("attempt"));
        QVERIFY(TPageStep::WaitUntilFinished(std::chrono::seconds(20)));  // the wait heard the stop
        QCOMPARE(mirror.RequestCount(), size_t{1});
        QVERIFY(h.Errors.empty());
      } else {
        QVERIFY(Press(w, w.btnRight));
        QCOMPARE(h.Errors.size(), size_t{1});
        const QString expected = QString::fromStdString(
            "HTTP/1.1 503 Service Unavailable (" +
            mirror.Url("/working/download/orvadll/meta.json") + ", 4 attempts in ");
        QVERIFY2(h.Errors[0].startsWith(expected), qPrintable(h.Errors[0]));
      }
      QCOMPARE(w.MainPageControl->currentIndex(), 0);
    }
  }

  // A mirror the deployment does not set: an error box names the key and
  // nothing goes out, not even to a proxy that would take any request.
  void unsetMirrorMakesNoRequest() {
    HttpFixture proxy;
    proxy.Start();
    qputenv("http_proxy", proxy.BaseUrl().c_str());
    qunsetenv("no_proxy");
    qunsetenv("NO_PROXY");
    THarnessOptions options;
    options.RealCatalogue = true;
    options.WorkingMirror = "";
    options.DevelopmentMirror = "http://mirror.invalid/orva";
    TWizardHarness h(options);
    TMainFrm& w = h.Window();
    w.MetaCbx->setCurrentIndex(0);
    QVERIFY(Press(w, w.btnRight));
    QCOMPARE(h.Errors, std::vector<QString>{
                           "The deployment settings name no working mirror ([Mirrors] Working=)"});
    QCOMPARE(w.MainPageControl->currentIndex(), 0);
    QVERIFY(w.btnLeft->isEnabled() && w.btnRight->isEnabled());
    QCOMPARE(proxy.RequestCount(), size_t{0});

    // The proxy does see a mirror that is set.
    w.MetaCbx->setCurrentIndex(1);
    QVERIFY(Press(w, w.btnRight));
    qunsetenv("http_proxy");
    QCOMPARE(proxy.RequestCount(), size_t{1});
    QCOMPARE(proxy.Requests().front().Target,
             std::string("http://mirror.invalid/orva/download/orvadll/meta.json"));
    QCOMPARE(h.Errors.size(), size_t{2});
    QCOMPARE(w.MainPageControl->currentIndex(), 0);
  }
};

}  // namespace orva::wizard::test

QTEST_MAIN(orva::wizard::test::WizardLiveTest)
#include "wizard_live_test.moc"
