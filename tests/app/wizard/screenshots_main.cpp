// Renders the wizard's pages to PNG files from real runs: the catalogue comes
// from a loopback mirror, the database check goes through ODBC to the login
// responder, modules are installed into a temporary root. Three runs give the
// three outcomes of the completion page.
//
//   orva-wizard-screenshots OUTPUT-FOLDER     (with QT_QPA_PLATFORM=offscreen)
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "app/wizard/main_frm.h"
#include "catalogue/meta_global.h"
#include "catalogue/meta_json.h"
#include "installer/engine_session.h"
#include "installer/install_manager.h"
#include "tests/support/http/http_fixture.h"
#include "tests/support/tds/tds_responder.h"
#include "wizard_fixture.h"

namespace {

using namespace orva;
using namespace orva::wizard;

// Builds a five-module catalogue whose download URLs point at the mirror's file routes; Core and
// Clinic are main modules and Audit is marked required.
TMeta Catalogue(const orva::test::HttpFixture& mirror) {
  const auto module = [&](std::string name, std::string description, bool isMain,
                          std::string path) {
    TModuleInfo info;
    info.name = std::move(name);
    info.description = std::move(description);
    info.moduleType = "dll";
    info.version = "1.0.0.0";
    info.isMain = isMain;
    info.url = mirror.Url(path);
    return info;
  };
  TMeta meta;
  meta.Modules.push_back(module("Core", "ORVA Core", true, "/files/Core.dll"));
  meta.Modules.push_back(module("Clinic", "ORVA Clinic Edition", true, "/files/Clinic.dll"));
  meta.Modules.push_back(module("Reports", "Report designer", false, "/files/Reports.dll"));
  meta.Modules.push_back(module("Audit", "Audit trail", false, "/files/Audit.dll"));
  meta.Modules.back().required = true;
  meta.Modules.push_back(module("Archive", "Document archive", false, "/files/Archive.dll"));
  return meta;
}

// Creates an empty file, making its parent folders first, so a path can exist before any install.
void Touch(const std::string& path) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << "";
}

// Polls every 20 ms while Qt events keep being processed, so the wizard can advance meanwhile;
// gives up after 60 seconds.
bool WaitFor(const std::function<bool()>& condition) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > 60000) return false;
    QTest::qWait(20);
  }
  return true;
}

// The order matches the names array in Run, which is indexed by this value.
enum class Outcome { UpToDate, Success, Failure };

// One run through the wizard; pages are saved when `pages` is set. With a
// `suffix` (the dark run) the module page and the last page are saved under
// names that end in it.
bool Run(Outcome outcome, const orva::test::HttpFixture& mirror, uint16_t databasePort,
         const QDir& out, bool pages, const QString& suffix = {}) {
  // Each run gets a fresh temporary root, removed when dir goes out of scope, so runs never see
  // each other's files.
  QTemporaryDir dir;
  const std::string root = QDir(dir.path()).filePath("ORVA").toStdString();
  orva::wizard::test::TFakeOs versions;  // installed files report the catalogue's version
  orva::TEngineSession session;
  const orva::TAttachedSession attached(session);
  TInstallManager::SetInstallRoot(root);
  Touch(root + "/Log.fdb");
  // For the up-to-date run, three module files already exist and the fake OS reports them at the
  // catalogue's version.
  if (outcome == Outcome::UpToDate) {
    for (const char* file : {"Core.dll", "Reports.dll", "Audit.dll"}) Touch(root + "/" + file);
    TInstallManager::SetOperatingSystem(&versions);
  }

  TWizardEnvironment environment;
  environment.Settings.WorkingMirror = mirror.BaseUrl();
  environment.Settings.DevelopmentMirror = mirror.BaseUrl();
  environment.Settings.Logins = {
      {{"orva_app", ""}, {"orva_app", "Enc-Pass-11"}, {"orva_svc", "Svc-Pass9"}}};
  environment.Settings.LoginTimeoutSeconds = 5;
  environment.Log = std::make_shared<orva::wizard::TWizardLog>(
      QDir(dir.path()).filePath("installer.log").toStdString());
  TMainFrm w(environment);
  bool ok = true;
  // An error box marks the run as failed instead of blocking on a dialog; the message goes to
  // stderr.
  w.ErrorBox = [&ok](const QString& message) {
    std::cerr << "error box: " << message.toStdString() << "\n";
    ok = false;
  };
  w.show();
  // Inserts the suffix before .png, so 2-modules.png becomes 2-modules-dark.png in the dark run.
  const auto named = [&](const char* name) {
    return out.filePath(QString::fromLatin1(name).replace(".png", suffix + ".png"));
  };
  // Saves every page when pages is set; a suffixed run saves only the module page here, and its
  // last page is saved separately.
  const auto save = [&](const char* name) {
    if (pages || (!suffix.isEmpty() && QByteArray(name) == "2-modules.png"))
      w.grab().save(named(name));
  };

  w.MetaCbx->setCurrentIndex(0);
  save("1-mirror.png");
  orva::wizard::test::Press(w, w.btnRight);
  w.MainModuleICBX->setCurrentIndex(0);
  // Reports fails to download; Archive downloads slowly.
  w.ModulesCLBX->item(outcome == Outcome::Success ? 2 : 0)->setCheckState(Qt::Checked);
  save("2-modules.png");
  orva::wizard::test::Press(w, w.btnRight);
  // The server name uses the host,port form, which points the connection at the local responder's
  // port.
  w.ServerNameEdt->setText(QStringLiteral("127.0.0.1,%1").arg(databasePort));
  w.DataBaseEdt->setText(QStringLiteral("ORVA"));
  save("3-database.png");
  orva::wizard::test::Press(w, w.btnRight);
  if (pages) {
    WaitFor([&] { return w.MainPageControl->currentIndex() == 3; });
    QTest::qWait(300);  // some progress on screen
    save("4-installing.png");
  }
  // A run is good only if the completion page is reached and the install manager has stopped; &&
  // skips the second wait after a timeout.
  ok = ok && WaitFor([&] { return w.MainPageControl->currentIndex() == 4; }) &&
       WaitFor([] { return !TInstallManager::Running(); });
  const char* names[] = {"5-complete-up-to-date.png", "5-complete-success.png",
                         "5-complete-errors.png"};
  // The completion page is always saved, named after the outcome by its enum position.
  w.grab().save(named(names[static_cast<int>(outcome)]));
  // Only the light Failure run opens the details window; if no DetailsView appears, nothing is
  // saved and the result is unchanged.
  if (outcome == Outcome::Failure && suffix.isEmpty()) {
    w.btnDetails->click();
    if (w.DetailsView != nullptr) {
      ok = QTest::qWaitForWindowExposed(w.DetailsView) && ok;
      w.DetailsView->grab().save(out.filePath("5-details.png"));
      w.DetailsView->close();
    }
  }
  w.hide();
  return ok;
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  // Exit code 2 marks wrong usage, 1 a failed run and 0 success.
  if (argc != 2) {
    std::cerr << "usage: orva-wizard-screenshots OUTPUT-FOLDER\n";
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  QDir().mkpath(out.path());

  // FreeTDS reads freetds.conf and TDS* variables: keep the machine's out.
  QTemporaryDir config;
  // config stays alive until main returns, so the file exists throughout all four runs.
  const std::string conf = QDir(config.path()).filePath("freetds.conf").toStdString();
  std::ofstream(conf) << "[global]\n";
  setenv("FREETDSCONF", conf.c_str(), 1);

  // The responder accepts a single login for database ORVA, the name that Run types into the
  // database field.
  orva::test::tds::TdsResponder database({{"orva_app", "Enc-Pass-11", "ORVA"}});
  orva::test::HttpFixture mirror;
  // A 40000-byte body split into Pieces of 2000 bytes, so the download arrives in parts rather
  // than at once.
  orva::test::HttpResponse slow = orva::test::HttpResponse::Text(std::string(40000, 'm'));
  slow.Pieces = std::vector<size_t>(19, 2000);
  mirror.Route("/files/Core.dll", slow);
  mirror.Route("/files/Audit.dll", slow);
  mirror.Route("/files/Reports.dll", orva::test::HttpResponse::Failure(404, "Not Found"));
  mirror.Route("/files/Archive.dll", slow);
  mirror.Start();
  // The catalogue is built after Start, taking its module URLs from the running mirror.
  mirror.Route("/download/orvadll/meta.json",
               orva::test::HttpResponse::Text(AsJSON(Catalogue(mirror)), "application/json"));

  // Only the first run saves every page; each later run is called before && ok, so an earlier
  // failure never skips it.
  bool ok = Run(Outcome::Success, mirror, database.Port(), out, true);
  ok = Run(Outcome::Failure, mirror, database.Port(), out, false) && ok;
  ok = Run(Outcome::UpToDate, mirror, database.Port(), out, false) && ok;
  // The same window in a dark theme (the adwaita-qt6 style).
  if (QStyle* dark = QStyleFactory::create(QStringLiteral("Adwaita-Dark"))) {
    QApplication::setStyle(dark);
    QApplication::setPalette(dark->standardPalette());
    ok = Run(Outcome::Failure, mirror, database.Port(), out, false, QStringLiteral("-dark")) && ok;
  } else {
    std::cerr << "no Adwaita-Dark style: install adwaita-qt6 (scripts/install-deps)\n";
    ok = false;
  }
  std::cout << "pictures in " << out.absolutePath().toStdString() << "\n";
  return ok ? 0 : 1;
}
