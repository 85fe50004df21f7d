// Prints what the wizard's window shows, one text a line, so that
// scripts/check-readme can hold the README's quotes of the wizard to the
// program: the mirror choices; the mirror page's status line while the
// catalogue fetch waits to retry (a mirror that answers 503); the refusal of
// an install root another installation holds; and, from a real run against a
// loopback mirror and the login responder in which one module's download
// fails, the progress page's count, the last page's count of modules, the
// error list's context menu and the status words of the grid.
//
//   orva-wizard-texts ROOT      (ROOT: a folder that does not exist yet)
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>

#include "app/wizard/grid_view.h"
#include "app/wizard/main_frm.h"
#include "app/wizard/status_cell.h"
#include "catalogue/meta_json.h"
#include "installer/engine_session.h"
#include "installer/install_manager.h"
#include "tests/support/http/http_fixture.h"
#include "tests/support/tds/tds_responder.h"
#include "wizard_fixture.h"

namespace {

using namespace orva;
using namespace orva::wizard;

void Say(const std::string& what, const QString& text) {
  for (const QString& line : text.split('\n'))
    std::cout << what << ": " << line.toStdString() << "\n";
}

// Waits, serving the window's events, until `condition` holds; false after a
// minute.
bool WaitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 60000); }

TMeta Catalogue(const orva::test::HttpFixture& mirror) {
  const auto module = [&](std::string name, bool isMain, std::string path) {
    TModuleInfo info;
    info.name = name;
    info.description = std::move(name);
    info.moduleType = "dll";
    info.version = "1.0.0.0";
    info.isMain = isMain;
    info.url = mirror.Url(path);
    return info;
  };
  TMeta meta;
  meta.Modules.push_back(module("Core", true, "/files/Core.dll"));
  meta.Modules.push_back(module("Reports", false, "/files/Reports.dll"));
  meta.Modules.push_back(module("Archive", false, "/files/Archive.dll"));
  return meta;
}

TWizardEnvironment Environment(const std::string& mirror, const QTemporaryDir& dir) {
  TWizardEnvironment environment;
  environment.Settings.WorkingMirror = mirror;
  environment.Settings.DevelopmentMirror = mirror;
  environment.Settings.Logins = {{{"orva_app", "App-Pass-1"}, {"", ""}, {"", ""}}};
  environment.Settings.LoginTimeoutSeconds = 5;
  environment.Settings.Retries = 3;
  environment.Settings.RetryDelayMaxSeconds = 1;
  environment.Log =
      std::make_shared<TWizardLog>(QDir(dir.path()).filePath("installer.log").toStdString());
  return environment;
}

// The mirror page while the catalogue fetch waits to retry; the choices.
bool Retrying(const orva::test::HttpFixture& mirror, const QTemporaryDir& dir) {
  TMainFrm w(Environment(mirror.Url("/unavailable"), dir));
  QString error;
  w.ErrorBox = [&error](const QString& message) { error = message; };
  w.show();
  for (int i = 0; i < w.MetaCbx->count(); ++i) Say("mirror choice", w.MetaCbx->itemText(i));
  w.MetaCbx->setCurrentIndex(0);
  w.btnRight->click();
  const bool retried = WaitFor([&] { return w.lblStatus->text().contains("attempt 2 of"); });
  if (retried) Say("status line", w.lblStatus->text());
  const bool ended = WaitFor([&] { return !error.isEmpty(); });
  if (ended) Say("error", error);
  return retried && ended;
}

// A run in which Reports fails to download and the others are cancelled.
bool Run(const orva::test::HttpFixture& mirror, uint16_t databasePort, const std::string& root,
         const QTemporaryDir& dir) {
  TMainFrm w(Environment(mirror.BaseUrl(), dir));
  QString error;
  w.ErrorBox = [&error](const QString& message) { error = message; };
  w.show();
  w.MetaCbx->setCurrentIndex(0);
  if (!orva::wizard::test::Press(w, w.btnRight)) return false;
  w.MainModuleICBX->setCurrentIndex(0);
  for (int i = 0; i < w.ModulesCLBX->count(); ++i)
    w.ModulesCLBX->item(i)->setCheckState(Qt::Checked);

  // Another installation holds the root: Next is refused.
  const std::string lock = root + "/.orva-install.lock";
  const int other = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (other < 0 || ::flock(other, LOCK_EX | LOCK_NB) != 0) return false;
  orva::wizard::test::Press(w, w.btnRight);
  ::close(other);
  Say("busy root", error);
  error.clear();

  if (!orva::wizard::test::Press(w, w.btnRight)) return false;
  w.ServerNameEdt->setText(QStringLiteral("127.0.0.1,%1").arg(databasePort));
  w.DataBaseEdt->setText(QStringLiteral("ORVA"));
  orva::wizard::test::Press(w, w.btnRight);
  if (!WaitFor([&] { return w.MainPageControl->currentIndex() == 4; }) ||
      !WaitFor([] { return !TInstallManager::Running(); }))
    return false;
  Say("progress count", w.lblOverall->text());
  Say("modules", w.lblSummary->text());
  for (QAction* action : w.ErrorView->actions()) Say("error list menu", action->text());
  if (!error.isEmpty()) Say("error", error);
  return true;
}

}  // namespace

int main(int argc, char* argv[]) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  if (argc != 2) {
    std::cerr << "usage: orva-wizard-texts ROOT\n";
    return 2;
  }
  const std::string root = argv[1];

  // FreeTDS reads freetds.conf and TDS* variables: keep the machine's out.
  QTemporaryDir dir;
  const std::string conf = QDir(dir.path()).filePath("freetds.conf").toStdString();
  std::ofstream(conf) << "[global]\n";
  setenv("FREETDSCONF", conf.c_str(), 1);

  orva::test::tds::TdsResponder database({{"orva_app", "App-Pass-1", "ORVA"}});
  orva::test::HttpFixture mirror;
  orva::test::HttpResponse slow = orva::test::HttpResponse::Text(std::string(40000, 'm'));
  slow.Pieces = std::vector<size_t>(19, 2000);
  mirror.Route("/files/Core.dll", slow);
  mirror.Route("/files/Archive.dll", slow);
  mirror.Route("/files/Reports.dll", orva::test::HttpResponse::Failure(404, "Not Found"));
  mirror.Route("/unavailable/download/orvadll/meta.json",
               orva::test::HttpResponse::Failure(503, "Service Unavailable"));
  mirror.Start();
  mirror.Route("/download/orvadll/meta.json",
               orva::test::HttpResponse::Text(AsJSON(Catalogue(mirror)), "application/json"));

  // Nothing of the machine's install root is touched: the windows work on ROOT.
  bool ok = true;
  {
    orva::TEngineSession session;
    const orva::TAttachedSession attached(session);
    TInstallManager::SetInstallRoot(root);
    ok = Retrying(mirror, dir);
  }
  {
    orva::TEngineSession session;
    const orva::TAttachedSession attached(session);
    TInstallManager::SetInstallRoot(root);
    ok = Run(mirror, database.Port(), root, dir) && ok;
  }
  // The grid's status words: a download at 40 %, then each status code.
  Say("status", QString::fromStdString(StatusWords(TCellValue{int32_t{40}})));
  for (int32_t code : {202, 200, 501, 203, 404})
    Say("status", QString::fromStdString(StatusWords(TCellValue{code})));
  if (!ok) std::cerr << "orva-wizard-texts: the wizard did not get as far as expected\n";
  return ok ? 0 : 1;
}
