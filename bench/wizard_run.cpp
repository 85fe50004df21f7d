// Drives the wizard offscreen through one whole installation, as a user
// would: the working mirror, the first main module, every optional module
// ticked, a database check that accepts any login, then the run until the
// completion page. Settings come from the deployment file as for the real
// program ($ORVA_DEPLOYMENT). Prints the seconds from the database page's Next
// to the completion page; exits 1 when the run ended with errors.
//
//   QT_QPA_PLATFORM=offscreen orva-bench-wizard
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QStringListModel>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "api/rest_request.h"
#include "app/wizard/main_frm.h"
#include "installer/engine_session.h"
#include "installer/install_manager.h"

namespace {

class TAcceptingConnection final : public orva::database::IConnectionAttempt {
 public:
  bool Connect(const orva::database::TConnectionRequest&) override { return true; }
};

constexpr int kModulesPage = 1;
constexpr int kDatabasePage = 2;
constexpr int kCompletePage = 4;
constexpr int kTimeLimitMs = 600 * 1000;

// The wizard loads the module list and checks the database in the
// background and ignores clicks meanwhile: each Next must be followed by
// waiting for the page it leads to, as a user would. False when it does not
// come within the time limit or an error box was shown.
bool WaitForPage(orva::wizard::TMainFrm& w, int page, const QString& failure) {
  QElapsedTimer waited;
  waited.start();
  while (w.MainPageControl->currentIndex() < page && failure.isEmpty()) {
    if (waited.elapsed() > kTimeLimitMs) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
  return failure.isEmpty();
}

}  // namespace

int main(int argc, char* argv[]) {
  orva::api::GlobalInit();
  QApplication application(argc, argv);
  orva::wizard::TWizardEnvironment environment;
  try {
    environment.Settings = orva::LoadDeploymentSettings();
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "%s\n", failure.what());
    return 2;
  }
  orva::TEngineSession session;
  const orva::TAttachedSession attached(session);
  orva::TInstallManager::SetInstallRoot(environment.Settings.InstallRoot);
  environment.Connection = std::make_shared<TAcceptingConnection>();

  orva::wizard::TMainFrm w(std::move(environment));
  QString failure;
  w.ErrorBox = [&](const QString& message) { failure = message; };
  w.show();

  const auto stopped = [&failure](const char* step) {
    std::fprintf(stderr, "wizard: %s: %s\n", step,
                 failure.isEmpty() ? "the next page did not come" : failure.toUtf8().constData());
    return 1;
  };
  w.MetaCbx->setCurrentIndex(0);
  w.btnRight->click();
  if (!WaitForPage(w, kModulesPage, failure)) return stopped("loading the modules");
  w.MainModuleICBX->setCurrentIndex(0);
  for (int row = 0; row < w.ModulesCLBX->count(); ++row) {
    QListWidgetItem* item = w.ModulesCLBX->item(row);
    if (item->flags() & Qt::ItemIsEnabled) item->setCheckState(Qt::Checked);
  }
  w.btnRight->click();
  if (!WaitForPage(w, kDatabasePage, failure)) return stopped("choosing the modules");
  w.ServerNameEdt->setText("db");
  w.DataBaseEdt->setText("Prod");
  QElapsedTimer timer;
  timer.start();
  w.btnRight->click();
  if (!failure.isEmpty()) {
    std::fprintf(stderr, "wizard: %s\n", failure.toUtf8().constData());
    return 1;
  }

  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!failure.isEmpty() ||
        (w.MainPageControl->currentIndex() == kCompletePage && !orva::TInstallManager::Running()))
      application.quit();
  });
  poll.start(5);
  bool timedOut = false;
  QTimer::singleShot(kTimeLimitMs, [&] {
    timedOut = true;
    application.quit();
  });
  application.exec();
  if (!failure.isEmpty()) {
    std::fprintf(stderr, "wizard: %s\n", failure.toUtf8().constData());
    return 1;
  }
  if (timedOut) {
    std::fprintf(stderr, "wizard: the run did not end within %d s\n", kTimeLimitMs / 1000);
    return 1;
  }
  const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
  std::printf("%.3f\n", seconds);

  if (w.ErrorViewModel->rowCount() != 0) {
    std::fprintf(stderr, "wizard: the run ended with %d errors\n",
                 static_cast<int>(w.ErrorViewModel->rowCount()));
    return 1;
  }
  return 0;
}
