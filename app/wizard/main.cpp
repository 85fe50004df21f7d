// orva-installer: the setup wizard.
#include <QApplication>
#include <QMessageBox>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "api/rest_request.h"
#include "app/wizard/close_signals.h"
#include "app/wizard/main_frm.h"
#include "app/wizard/page_step.h"
#include "installer/deployment_checks.h"
#include "installer/deployment_settings.h"

int main(int argc, char* argv[]) {
  // Before any thread exists: threads inherit the blocked stop signals.
  orva::wizard::TCloseSignals::Block();
  orva::api::GlobalInit();
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("ORVA Installer"));

  orva::wizard::TWizardEnvironment environment;
  try {
    const std::string path = orva::DeploymentSettingsPath();
    environment.Settings = orva::LoadDeploymentSettings(path);
    if (auto warning = orva::DeploymentFileWarning(environment.Settings, path))
      std::fprintf(stderr, "orva-installer: %s\n", warning->c_str());
  } catch (const std::exception& failure) {
    QMessageBox::critical(nullptr, QStringLiteral("ORVA Installer"),
                          QString::fromUtf8(failure.what()));
    return 1;
  }
  orva::ApplyDeploymentSettings(environment.Settings);

  int status = 0;
  {
    orva::wizard::TMainFrm MainFrm(std::move(environment));
    std::unique_ptr<orva::wizard::TCloseSignals> closeSignals;
    try {
      closeSignals = std::make_unique<orva::wizard::TCloseSignals>(MainFrm);
    } catch (const std::exception& failure) {
      // The signals are blocked: without the watcher they would go unheard.
      QMessageBox::critical(nullptr, QStringLiteral("ORVA Installer"),
                            QString::fromUtf8(failure.what()));
      return 1;
    }
    MainFrm.show();
    status = QApplication::exec();
  }
  // A database login abandoned by closing the window may still wait inside
  // the driver (up to its login time-out). It holds nothing that needs
  // saving; the process must not tear down the libraries under it.
  if (!orva::wizard::TPageStep::WaitUntilFinished(std::chrono::seconds(2))) {
    std::fflush(nullptr);
    std::_Exit(status);
  }
  return status;
}
