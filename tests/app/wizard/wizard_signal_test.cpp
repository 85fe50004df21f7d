// SIGTERM, SIGINT or SIGHUP to the wizard during a run is closing the window: the run is
// cancelled and completed (the product's service started again, temporary
// files removed) before the window goes. Against a private systemd.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/wizard/close_signals.h"
#include "app/wizard/main_frm.h"
#include "catalogue/meta_global.h"
#include "installer/install_manager.h"
#include "os/files.h"
#include "tests/support/http/http_fixture.h"
#include "tests/support/systemd/systemd_namespace.h"
#include "wizard_fixture.h"

namespace orva::wizard::test {
namespace {

using orva::test::CommandResult;
using orva::test::HttpFixture;
using orva::test::HttpResponse;
using orva::test::RunCommand;

constexpr const char* kService = "orvademo";
constexpr const char* kUnit =
    "[Unit]\nDefaultDependencies=no\n[Service]\nExecStart=/bin/sleep infinity\n";

std::string ActiveState() {
  return RunCommand({"systemctl", "is-active", std::string(kService) + ".service"}).output;
}

// Downloads under way, and what a run left of them: the hidden temporary
// files beside their targets.
std::vector<std::string> TemporariesBelow(const std::filesystem::path& folder) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (orva::os::IsHiddenTempName(entry.path().filename().string()))
      files.push_back(entry.path().string());
  }
  return files;
}

class WizardSignalTest : public orva::test::SystemdTest,
                         public ::testing::WithParamInterface<int> {};

TEST_P(WizardSignalTest, SignalDuringADownloadCompletesTheRunAndCloses) {
  if (orva::test::RerunCurrentTestInside({{std::string(kService) + ".service", kUnit}})) return;

  ASSERT_EQ(RunCommand({"systemctl", "start", std::string(kService) + ".service"}).exitCode, 0);
  ASSERT_EQ(ActiveState(), "active\n");

  HttpFixture mirror;
  HttpResponse slow = HttpResponse::Text(std::string(20000, 'c'));
  slow.Pieces.assign(199, 100);  // about ten seconds
  mirror.Route("/Core.dll", slow);
  mirror.Route("/Audit.dll", HttpResponse::Text("audit"));
  mirror.Start();

  TWizardHarness h;
  TInstallManager::SetOperatingSystem(nullptr);  // the real service manager
  // Downloads go to temporary files in TMPDIR.
  const std::filesystem::path temp = std::filesystem::path(h.Root()).parent_path() / "tmp";
  std::filesystem::create_directories(temp);
  setenv("TMPDIR", temp.c_str(), 1);
  h.Connection->Accepted.insert({"orva", ""});
  h.Catalogue.Modules[0].url = mirror.Url("/Core.dll");
  h.Catalogue.Modules[4].url = mirror.Url("/Audit.dll");
  TModuleInfo service;
  service.name = kService;
  service.description = "Demo service";
  service.moduleType = "service";
  service.winservicename = kService;
  service.checkWinService = kService;
  h.Catalogue.Services = {service};
  std::filesystem::create_directories(h.Root());
  std::ofstream(h.InRoot("Log.fdb")).put('x');

  TMainFrm& w = h.Window();
  const TCloseSignals closeSignals(w);
  w.show();
  w.MetaCbx->setCurrentIndex(0);
  ASSERT_TRUE(Press(w, w.btnRight));
  w.MainModuleICBX->setCurrentIndex(0);
  ASSERT_TRUE(Press(w, w.btnRight));
  w.ServerNameEdt->setText(QStringLiteral("db01"));
  w.DataBaseEdt->setText(QStringLiteral("Prod"));
  ASSERT_TRUE(Press(w, w.btnRight));
  ASSERT_EQ(w.MainPageControl->currentIndex(), 3) << h.Errors.size();

  // The run has stopped the service and a download is under way.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return ActiveState() != "active\n" && !TemporariesBelow(h.Root()).empty(); }, 30000));
  ASSERT_TRUE(TInstallManager::Running());

  ASSERT_EQ(::kill(::getpid(), GetParam()), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w.isVisible(); }, 30000));

  EXPECT_EQ(closeSignals.Received(), 1);
  EXPECT_EQ(closeSignals.ExitStatus(0), 5);  // cancelled, as the command line reports it
  EXPECT_FALSE(TInstallManager::Running());
  EXPECT_TRUE(TInstallManager::InstallAbort());
  EXPECT_EQ(ActiveState(), "active\n");
  EXPECT_EQ(TemporariesBelow(h.Root()), std::vector<std::string>{});
  EXPECT_TRUE(std::filesystem::is_empty(temp));
  EXPECT_FALSE(std::filesystem::exists(h.InRoot("Core.dll")));
}

std::string SignalName(const ::testing::TestParamInfo<int>& signal) {
  return signal.param == SIGTERM ? "SIGTERM" : signal.param == SIGINT ? "SIGINT" : "SIGHUP";
}

INSTANTIATE_TEST_SUITE_P(Signals, WizardSignalTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         SignalName);

// A start-up failure shows its message in a box that has no window behind it
// to close: a stop signal ends the program there. No systemd needed.
class WizardStartupSignalTest : public ::testing::TestWithParam<int> {};

TEST_P(WizardStartupSignalTest, SignalDuringTheStartupErrorEndsTheProgram) {
  QTemporaryDir dir;
  QProcess wizard;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  wizard.setProcessEnvironment(environment);
  wizard.start(ORVA_INSTALLER_PATH,
               {"--deployment", dir.filePath("missing.ini"), "--log", dir.filePath("wizard.log")});
  ASSERT_TRUE(wizard.waitForStarted(30000));
  // The message goes to standard error just before the box opens.
  wizard.setReadChannel(QProcess::StandardError);
  QByteArray said;
  while (!said.contains("orva-installer: ")) {
    ASSERT_TRUE(wizard.waitForReadyRead(30000)) << said.toStdString();
    said += wizard.readAllStandardError();
  }
  ASSERT_EQ(::kill(static_cast<pid_t>(wizard.processId()), GetParam()), 0);
  const bool ended = wizard.waitForFinished(30000);
  if (!ended) wizard.kill();
  ASSERT_TRUE(ended) << "the wizard ignored the signal";
  EXPECT_EQ(wizard.exitStatus(), QProcess::CrashExit);
}

INSTANTIATE_TEST_SUITE_P(Signals, WizardStartupSignalTest,
                         ::testing::Values(SIGTERM, SIGINT, SIGHUP), SignalName);

}  // namespace
}  // namespace orva::wizard::test

int main(int argc, char** argv) {
  // Before any thread exists, as in the wizard's own main.
  orva::wizard::TCloseSignals::Block();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
