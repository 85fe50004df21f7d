// The wizard window: five pages behind a page container without tabs, a step
// panel with one light per page, a header with the page title and two buttons
// whose captions and operations follow the page. Every button press goes
// through DoAction: the page action registered under Op | Page runs, then the
// wizard moves a page on or back or closes. A failing action shows its message
// in an error box; the page stays and the buttons are enabled again.
//
// The slow part of an action (the catalogue fetch, the database logins) runs
// on a thread of its own (page_step.h): the window keeps painting, shows the
// wait cursor and a status line, and discards clicks and key presses until the
// step has ended; DoAction's navigation and the re-enabling of the buttons
// follow when it has. The left button stays usable meanwhile: Cancel abandons
// the catalogue fetch (the mirror page stays, idle), Back abandons the
// database check and goes back. Closing the window abandons a step at once.
//
// The controls are public members under their own names so that the page
// actions, the screenshots and the tests reach them as the window's logic does.
#pragma once

#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "app/wizard/page_step.h"
#include "app/wizard/run_outcome.h"
#include "app/wizard/wizard_log.h"
#include "app/wizard/wizard_types.h"
#include "installer/database/check_connection.h"
#include "installer/database/connection_attempt.h"
#include "installer/deployment_settings.h"
#include "integrity/catalogue_fetch.h"
#include "os/posix/unique_fd.h"
#include "os/profile.h"

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QProgressBar;
class QDialog;
class QStackedWidget;
class QStringListModel;
class QWindow;

namespace orva {
struct TMeta;
}

namespace orva::wizard {

class TGridView;
class TProgressModel;
class TQtMainThread;
class TModuleTypeDelegate;
class TRichTextDelegate;
class TStatusDelegate;

// What the window takes from its surroundings. Empty members get the real
// thing: the catalogue from the mirror (checked as Settings.Security asks),
// the connection check through ODBC. Both are called on a step's thread,
// never on the GUI thread, and must end soon after `stop` is requested.
struct TWizardEnvironment {
  TDeploymentSettings Settings;
  std::function<TMeta(const std::string& mirror, std::stop_token stop)> GetMeta;
  std::shared_ptr<database::IConnectionAttempt> Connection;
  // Said on the mirror page's status line while nothing runs there: that
  // catalogues are not verified, that the deployment file is readable by
  // others, ...
  std::vector<std::string> Notices;
  // Where the wizard writes its log; none when empty.
  std::shared_ptr<TWizardLog> Log;
};

class TMainFrm final : public QWidget {
  Q_OBJECT

 public:
  explicit TMainFrm(TWizardEnvironment environment, QWidget* parent = nullptr);
  ~TMainFrm() override;

  // Runs the action registered under Op | Page, then navigates by Op. An
  // action's failure propagates after the buttons are re-enabled (unless
  // EnablingManual is set); navigation is then skipped. When the action hands
  // work to a step, DoAction returns at once and the navigation follows the
  // step (a failure then goes to ErrorBox). Ignored while a step runs.
  void DoAction(TButtonOperation Op, int32_t Page);
  // Sets EnablingManual, then DoAction.
  void Change(TButtonOperation Op, int32_t Page, bool EnablingManual);
  void PageChangeProcess();
  void SelectLight(int32_t P);
  void InitLights();
  void InitHandles();
  void InitColumnMap();

  // The page actions registered by InitHandles.
  void MirrorNext();
  void MirrorCancel();
  void SelectModuleNext();
  void DatabaseNext();
  void DownAndInstNext();
  void DedectMainModule();
  // The end of the database check, on the GUI thread: when a login connected,
  // writes the settings keys and gives true.
  bool CheckConnection(const database::TLoginsTried& tried, const std::string& ServerName,
                       const std::string& DatabaseName);
  // The completion callback handed to the engine; callable from any thread.
  TRefNotifyHandle InstallDone();

  // The page tag of the active page.
  int32_t ActivePageTag() const;
  // True while an action's step runs off the GUI thread.
  bool StepRunning() const;

  // Window controls.
  QFrame* P1 = nullptr;
  QFrame* P2 = nullptr;
  QFrame* P3 = nullptr;
  QFrame* P4 = nullptr;
  QFrame* P5 = nullptr;
  QLabel* lblPageCaption = nullptr;
  QLabel* lblStatus = nullptr;  // what a running step is doing, or the notices
  QPushButton* btnLeft = nullptr;
  QPushButton* btnRight = nullptr;
  QStackedWidget* MainPageControl = nullptr;
  QWidget* tabMirror = nullptr;
  QWidget* tabSelectModules = nullptr;
  QWidget* tabDataBase = nullptr;
  QWidget* tabDownloadingAndInstalling = nullptr;
  QWidget* tabComplete = nullptr;
  QComboBox* MetaCbx = nullptr;
  QComboBox* MainModuleICBX = nullptr;
  QListWidget* ModulesCLBX = nullptr;
  QLineEdit* ServerNameEdt = nullptr;
  QLineEdit* DataBaseEdt = nullptr;
  TGridView* DIView = nullptr;
  TProgressModel* DIViewModel = nullptr;
  // Above the progress grid: "n of N modules" and the run's one bar.
  QLabel* lblOverall = nullptr;
  QProgressBar* OverallBar = nullptr;
  QWidget* UpdatePanel = nullptr;
  QWidget* SuccessPanel = nullptr;
  QWidget* NotSuccessPanel = nullptr;
  TGridView* ErrorView = nullptr;
  QStringListModel* ErrorViewModel = nullptr;
  // Above the outcome bar, shown only when the run first repaired what an
  // interrupted staged update left: what the repair did.
  QLabel* lblRecovery = nullptr;
  // Below the result panels once a run is over: the counts of its rows and
  // the way to their details.
  QWidget* OutcomeBar = nullptr;
  QLabel* lblSummary = nullptr;
  QPushButton* btnDetails = nullptr;
  QPushButton* btnOpenLog = nullptr;  // shown when there is a log
  // The open Details view and log view, if any.
  QDialog* DetailsView = nullptr;
  QDialog* LogView = nullptr;

  // Positions of the progress grid's columns.
  static constexpr int DIViewModuleType = 0;
  static constexpr int DIViewDescription = 1;
  static constexpr int DIViewStatus = 2;
  static constexpr int DIViewError = 3;

  std::vector<QFrame*> Lights;
  std::map<int32_t, TRefNotifyHandle> ButtonHandles;
  std::unique_ptr<os::TIniFile> IniFile;
  bool EnablingManual = false;

  // Shows a failing action's message (a modal error box with an OK button);
  // tests put a recorder here.
  std::function<void(const QString& message)> ErrorBox;

  // The button's current operation (its tag).
  static TButtonOperation ButtonOperation(const QPushButton* button);

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private slots:
  void btnRightClick();
  void MainPageControlChange(int index);

 private:
  void FormCreate();
  void CreateControls();
  void CreateStepPanel();
  void CreateHeader();
  void CreateButtonBar();
  void CreatePages();
  void CreateCompletePage();
  void SetButton(QPushButton* button, const char* caption, TButtonOperation op);
  // Gives the keyboard focus to the first control of the active page.
  void FocusPage();
  std::string SettingsFileName() const;
  void EnableButtons();
  void Navigate(TButtonOperation Op);
  // Hands `work` to a step with `status` shown while it runs; the action
  // calling it must return right after.
  void RunStep(const QString& status, TPageStep::TWork work);
  void StepFinished(const TPageStep::TContinuation& next);
  // The GUI-thread ends of MirrorNext and DatabaseNext.
  void UseCatalogue(integrity::TAcceptedCatalogue fetched);
  void StartInstallation(const database::TLoginsTried& tried, const std::string& server,
                         const std::string& database, const TRefNotifyHandle& done);
  void SetBusy(const QString& status);
  // Replaces the running step's status text (the whole of it in the tooltip).
  void ShowStepStatus(const QString& status);
  // The status line while no step runs: the notices, on the mirror page.
  void ShowIdleStatus();
  // Forgets the running step (its thread is asked to stop) and clears the
  // status line.
  void AbandonStep();
  // True for input on its way to the left button, which stays usable while a
  // step runs.
  bool ReachesLeftButton(const QWidget* widget, const QWindow* window, const QEvent& event) const;

  // One wizard per root: takes the root's run lock before the first write
  // under it (the settings file). Throws "Another installation is running in
  // <root>." when another process holds it.
  void LockRoot();

  // After a run that ended well: records the catalogue's signing time.
  void RememberCatalogue();
  // The run's outcome as the table and the engine's error entries tell it.
  TRunOutcome ReadOutcome() const;
  // Shows the summary line under the result panels; again whenever a row of
  // the finished run still changes.
  void ShowOutcome();
  void OpenDetails();
  void OpenLog();
  // Shows `dialog` (window-modal, deleted when closed) and keeps `slot`
  // pointing at it while it is open.
  void ShowDialog(QDialog* dialog, QDialog*& slot);
  // A line for the log, when there is one.
  void Log(const std::string& line) const;
  // A failure the user is told of: logged, then shown in the error box.
  void ReportFailure(const QString& message);
  // The log's last lines of a run: its errors and how it ended.
  void LogOutcome(const std::vector<std::string>& errors);

  TWizardEnvironment environment_;
  // The loaded catalogue's source and verified signing time (its modules
  // live in Meta).
  integrity::TAcceptedCatalogue accepted_;
  std::unique_ptr<TQtMainThread> mainThread_;
  std::unique_ptr<TPageStep> step_;
  TButtonOperation stepOp_ = boNext;  // the press whose step runs
  TModuleTypeDelegate* moduleTypeDelegate_ = nullptr;
  TRichTextDelegate* descriptionDelegate_ = nullptr;
  TStatusDelegate* statusDelegate_ = nullptr;
  TRichTextDelegate* errorDelegate_ = nullptr;
  os::posix::UniqueFd rootLock_;  // from the module page's Next until the run takes over
  bool closing_ = false;
  bool backLocked_ = false;             // set when the run is over: Back stays disabled
  std::vector<std::string> runErrors_;  // the finished run's error entries
};

}  // namespace orva::wizard
