// orva-installer: the setup wizard.
#include <QApplication>
#include <QMessageBox>

#include "api/rest_request.h"
#include "app/wizard/main_frm.h"
#include "installer/install_manager.h"

int main(int argc, char* argv[]) {
  orva::api::GlobalInit();  // before any thread exists
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("ORVA Installer"));

  orva::wizard::TWizardEnvironment environment;
  try {
    environment.Settings = orva::LoadDeploymentSettings();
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
