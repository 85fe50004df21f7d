// orva-installer: the setup wizard.
#include <QApplication>
#include <QMessageBox>
#include <cstdio>

#include "api/rest_request.h"
#include "app/wizard/main_frm.h"
#include "installer/deployment_checks.h"
#include "installer/install_manager.h"

int main(int argc, char* argv[]) {
  orva::api::GlobalInit();  // before any thread exists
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
  orva::TInstallManager::SetInstallRoot(environment.Settings.InstallRoot);
  orva::api::TClientSettings client;
  client.CAFile = environment.Settings.CAFile;
  client.ConnectTimeoutSeconds = environment.Settings.ConnectTimeoutSeconds;
  client.LowSpeedTimeSeconds = environment.Settings.LowSpeedTimeSeconds;
  orva::api::SetClientSettings(client);

  orva::wizard::TMainFrm MainFrm(std::move(environment));
  MainFrm.show();
  return QApplication::exec();
}
