// Where the wizard's log goes without --log, and that its folder is made.
#include "app/wizard/wizard_log.h"

#include <QTemporaryDir>
#include <QtTest>
#include <filesystem>
#include <fstream>

namespace orva::wizard::test {

// Each slot runs as one Qt test case: defaultPath takes its rows from defaultPath_data, and
// theLogMakesItsFolder writes a real file under a temporary folder.
class WizardLogTest : public QObject {
  Q_OBJECT

 private slots:
  // Columns: whether the process counts as root, the values given for $XDG_STATE_HOME and $HOME,
  // and the path expected. The rows show the order of choice: root takes /var/log/orva, then an
  // absolute state folder, then a folder under home, and with neither a path relative to the
  // working directory.
  void defaultPath_data() {
    QTest::addColumn<bool>("root");
    QTest::addColumn<QString>("stateHome");
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("path");
    QTest::newRow("root") << true << "/s"
                          << "/h"
                          << "/var/log/orva/installer.log";
    QTest::newRow("state folder") << false << "/s"
                                  << "/h"
                                  << "/s/orva/installer.log";
    // A relative $XDG_STATE_HOME is invalid and ignored.
    QTest::newRow("relative state folder") << false << "s"
                                           << "/h"
                                           << "/h/.local/state/orva/installer.log";
    QTest::newRow("home only") << false << ""
                               << "/h"
                               << "/h/.local/state/orva/installer.log";
    QTest::newRow("neither") << false << ""
                             << ""
                             << "./orva/installer.log";
  }

  void defaultPath() {
    QFETCH(bool, root);
    QFETCH(QString, stateHome);
    QFETCH(QString, home);
    QFETCH(QString, path);
    // The std::string locals keep their buffers alive while DefaultLogPath reads the c_str
    // pointers.
    const std::string state = stateHome.toStdString(), user = home.toStdString();
    QCOMPARE(QString::fromStdString(DefaultLogPath(root, state.c_str(), user.c_str())), path);
  }

  // A missing folder is made, private to the user; lines are appended.
  void theLogMakesItsFolder() {
    QTemporaryDir dir;
    // Folder a does not exist yet, so only the log can make it.
    const std::filesystem::path path = std::filesystem::path(dir.path().toStdString()) / "a/b.log";
    {
      // The first log is destroyed at the end of its block before a second opens the same path;
      // the second line being found after the first shows the file is appended to, not replaced.
      TWizardLog log(path.string());
      log.Write("first");
    }
    TWizardLog(path.string()).Write("second");
    std::ifstream in(path);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    QVERIFY2(text.find("Z first\n") != std::string::npos &&
                 text.find("Z second\n") > text.find("Z first\n"),
             text.c_str());
    // Only the group and others bits are checked: the owner may have any access, nobody else any.
    const auto perms = std::filesystem::status(path.parent_path()).permissions();
    QCOMPARE(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
             std::filesystem::perms::none);
  }
};

}  // namespace orva::wizard::test

QTEST_MAIN(orva::wizard::test::WizardLogTest)
#include "wizard_log_test.moc"
