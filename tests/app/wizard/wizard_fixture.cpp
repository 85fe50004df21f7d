/*
 * Gives the wizard tests fakes and a harness: TWizardHarness points the install session at its own
 * root and fake OS, then builds a TMainFrm whose catalogue fetch, connection and error box report
 * into fields that the test sets and reads. Press clicks a button and waits for the window's step
 * to end, and teardown waits for abandoned steps before the fakes go away.
 */
#include "wizard_fixture.h"

#include <QDir>
#include <QPushButton>
#include <QTest>
#include <condition_variable>
#include <mutex>

#include "catalogue/meta_global.h"
#include "core/error.h"
#include "installer/install_manager.h"
#include "os/files.h"

namespace orva::wizard::test {

// Records every request and runs During first, so a test can act mid-connect; success needs
// database Prod and an accepted user/password pair.
bool TFakeConnection::Connect(const database::TConnectionRequest& request) {
  Requests.push_back(request);
  if (During) During();
  return request.DatabaseName == "Prod" &&
         Accepted.count({request.Login.UserName, request.Login.Password}) > 0;
}

std::string TFakeOs::FileVersion(const std::string& FileName) {
  return os::FileExists(FileName) ? "1.0.0.0" : "";
}

TMeta SampleCatalogue() {
  const auto module = [](std::string name, std::string description, bool isMain) {
    TModuleInfo info;
    info.name = std::move(name);
    info.description = std::move(description);
    info.moduleType = "dll";
    info.version = "1.0.0.0";
    info.isMain = isMain;
    return info;
  };
  TMeta meta;
  meta.Modules.push_back(module("Core", "Core", true));
  meta.Modules.push_back(module("Hidden", "Hidden", false));
  meta.Modules.back().hidden = true;
  meta.Modules.push_back(module("Viewer", "Viewer Pack", true));
  meta.Modules.push_back(module("Reports", "Reports", false));
  meta.Modules.push_back(module("Audit", "Audit", false));
  meta.Modules.back().required = true;
  return meta;
}

TWizardHarness::TWizardHarness(const THarnessOptions& options) {
  Session.SetInstallRoot(Root());
  Session.SetOperatingSystem(&Os);
  Meta = TMeta{};
  TWizardEnvironment environment;
  environment.Settings.WorkingMirror = options.WorkingMirror;
  environment.Settings.DevelopmentMirror = options.DevelopmentMirror;
  environment.Settings.Logins = {{{"orva", ""}, {"orva", "secret-pass"}, {"admin", "admin-pw!"}}};
  if (!options.RealCatalogue)
    environment.GetMeta = [this](const std::string& mirror, std::stop_token stop) {
      MetaRequests.push_back(mirror);
      std::mutex mutex;
      std::condition_variable_any wake;
      std::unique_lock lock(mutex);
      // The wait lasts up to MetaDelay but ends at once on a stop request, which is then reported
      // as an abort; the predicate never holds, so only the timeout or a stop ends it.
      wake.wait_for(lock, stop, MetaDelay, [] { return false; });
      if (stop.stop_requested()) throw Error("Operation aborted");
      if (!MetaFailure.empty()) throw Error(MetaFailure);
      return Catalogue;
    };
  environment.Settings.LoginTimeoutSeconds = 5;
  if (!options.Odbc) environment.Connection = Connection;
  if (options.Customize) options.Customize(environment);
  window_ = std::make_unique<TMainFrm>(std::move(environment));
  window_->ErrorBox = [this](const QString& message) { Errors.push_back(message); };
}

bool Press(TMainFrm& window, QPushButton* button) {
  QTest::mouseClick(button, Qt::LeftButton);
  return QTest::qWaitFor([&window] { return !window.StepRunning(); }, 30000);
}

// The window goes first, then abandoned steps are awaited; Meta is reset last, as at construction.
TWizardHarness::~TWizardHarness() {
  window_.reset();
  // An abandoned step may still be inside the fakes above.
  TPageStep::WaitUntilFinished(std::chrono::seconds(30));
  Meta = TMeta{};
}

std::string TWizardHarness::Root() const {
  return QDir(dir_.path()).filePath("root").toStdString();
}

std::string TWizardHarness::InRoot(const std::string& name) const { return Root() + "/" + name; }

}  // namespace orva::wizard::test
