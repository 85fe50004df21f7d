// The page actions: loading the catalogue, opening the settings file, the
// database check and the start of the installation, and the completion page.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QStringListModel>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "api/url_mask.h"
#include "app/wizard/details_dialog.h"
#include "app/wizard/log_dialog.h"
#include "app/wizard/main_frm.h"
#include "app/wizard/progress_model.h"
#include "app/wizard/qt_main_thread.h"
#include "catalogue/meta_global.h"
#include "catalogue/meta_helper.h"
#include "catalogue/meta_manager.h"
#include "catalogue/mirror_fetch.h"
#include "core/error.h"
#include "installer/catalogue_source.h"
#include "installer/catalogue_state.h"
#include "installer/database/check_connection.h"
#include "installer/database/odbc_connection_attempt.h"
#include "installer/engine_session.h"
#include "installer/install_manager.h"
#include "installer/module_files.h"
#include "installer/plan_builder.h"
#include "installer/settings_file.h"
#include "installer/text/rtf_reader.h"
#include "os/files.h"
#include "os/root_folder.h"

namespace orva::wizard {
namespace {

// The main-module picker over a combo box. Filling selects nothing.
class TComboPicker final : public IMainModulePicker {
 public:
  explicit TComboPicker(QComboBox& combo) : combo_(combo) {}
  void Clear() override { combo_.clear(); }
  void AddEntry(const std::string& Description, int Value, int Tag) override {
    const int selected = combo_.currentIndex();
    combo_.addItem(QString::fromStdString(Description), Value);
    combo_.setItemData(combo_.count() - 1, Tag, Qt::UserRole + 1);
    combo_.setCurrentIndex(selected);  // a combo box selects its first entry itself
  }

 private:
  QComboBox& combo_;
};

// The optional-module list over a list of check boxes; the tag is the item's
// user data. A disabled entry cannot be ticked or unticked.
class TCheckListPicker final : public IModuleCheckList {
 public:
  explicit TCheckListPicker(QListWidget& list) : list_(list) {}
  void Clear() override { list_.clear(); }
  void AddEntry(const std::string& Text, int Tag, bool Ticked, bool Enabled) override {
    auto* item = new QListWidgetItem(QString::fromStdString(Text), &list_);
    item->setData(Qt::UserRole, Tag);
    item->setFlags(Enabled ? Qt::ItemIsEnabled | Qt::ItemIsUserCheckable : Qt::NoItemFlags);
    item->setCheckState(Ticked ? Qt::Checked : Qt::Unchecked);
    item->setToolTip(item->text());  // the list elides long texts
  }

 private:
  QListWidget& list_;
};

std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }

const QString kLoadingCatalogue = QStringLiteral("Loading the module list from the server…");

}  // namespace

void TMainFrm::InitHandles() {
  ButtonHandles[ActionKey(boNext, PAGE_MIRROR)] = [this] { MirrorNext(); };
  ButtonHandles[ActionKey(boCancel, PAGE_MIRROR)] = [this] { MirrorCancel(); };
  ButtonHandles[ActionKey(boNext, PAGE_SELECT_MODULE)] = [this] { SelectModuleNext(); };
  ButtonHandles[ActionKey(boNext, PAGE_DATABASE)] = [this] { DatabaseNext(); };
  ButtonHandles[ActionKey(boNext, PAGE_DOWN_AND_INST)] = [this] { DownAndInstNext(); };
}

std::string TMainFrm::SettingsFileName() const { return SettingsFilePath(); }

void TMainFrm::MirrorNext() {
  if (MetaCbx->currentIndex() < 0) throw Error("Please select a download server.");
  const std::string mirror = MetaCbx->currentData().toString().toStdString();
  if (mirror.empty()) {
    // Never a request to a host guessed from the fixed path.
    const bool working = MetaCbx->currentIndex() == 0;
    throw Error(std::string("The deployment settings name no ") +
                (working ? "working" : "development") + " mirror ([Mirrors] " +
                (working ? "Working" : "Development") + "=)");
  }
  Log("catalogue: " + api::MaskUrlCredentials(mirror));
  auto getMeta = environment_.GetMeta;
  TCatalogueLoadSettings load =
      CatalogueLoadSettings(environment_.Settings, TInstallManager::Session().HttpClient());
  load.Root = TInstallManager::InstallRoot();
  RunStep(
      kLoadingCatalogue,
      [this, mirror, getMeta, loader = TCatalogueLoader(std::move(load)), log = environment_.Log](
          std::stop_token stop, const TPageStep::TPost& post) -> TPageStep::TContinuation {
        auto fetched = std::make_shared<integrity::TAcceptedCatalogue>();
        if (getMeta) {
          fetched->Meta = getMeta(mirror, stop);
        } else {
          // A mirror that fails in passing is tried again, after a wait
          // that may be long: the status line says which attempt comes.
          const auto onRetry = [this, post, log](const TCatalogueRetry& retry) {
            const std::string reason =
                api::MaskUrlCredentials(retry.Reason) + "; " + AttemptText(retry);
            if (log) log->Write(api::MaskUrlCredentials(retry.Address) + ": " + reason);
            const QString line = QString::fromStdString(reason);
            post([this, line] { ShowStepStatus(kLoadingCatalogue + '\n' + line); });
          };
          TLoadedCatalogue loaded =
              loader.Load(TCatalogueLocation::OfMirror(mirror), stop, onRetry);
          TInstallManager::Session().SetDownloadSource(loaded.Downloads);
          *fetched = std::move(loaded);
        }
        // Runs on the GUI thread, only while the window still waits for it.
        return [this, fetched] { UseCatalogue(std::move(*fetched)); };
      });
}

void TMainFrm::UseCatalogue(integrity::TAcceptedCatalogue fetched) {
  Meta = std::move(fetched.Meta);
  accepted_ = std::move(fetched);

  TCheckListPicker modules(*ModulesCLBX);
  TComboPicker mainModules(*MainModuleICBX);
  const TMetaHelper helper(Meta);
  helper.GetModules(modules);
  helper.GetMainModules(mainModules);

  const std::string root = TInstallManager::InstallRoot();
  if (os::DirectoryExists(root)) {
    DedectMainModule();
  } else {
    try {
      os::ForceDirectories(root);
    } catch (const Error&) {
      // Reported when the settings file cannot be created there.
    }
  }
}

void TMainFrm::DedectMainModule() {
  std::vector<int32_t> mains;
  for (int entry = 0; entry < MainModuleICBX->count(); ++entry)
    mains.push_back(MainModuleICBX->itemData(entry).toInt());
  const auto root = OpenRootIfPresent(TInstallManager::InstallRoot());
  const int32_t installed = InstalledMainModule(Meta, mains, root.get());
  if (installed < 0) return;
  MainModuleICBX->setCurrentIndex(MainModuleICBX->findData(installed));
  MainModuleICBX->setEnabled(false);
}

void TMainFrm::MirrorCancel() { TInstallManager::CancelInstallation(); }

void TMainFrm::SelectModuleNext() {
  if (MainModuleICBX->currentIndex() < 0) throw Error("Please select a main module.");
  LockRoot();
  PrepareSettingsFile();
  IniFile = std::make_unique<os::TIniFile>(SettingsFileName());
  ServerNameEdt->setText(QString::fromStdString(
      IniFile->ReadString(database::kDbSettingsSection, database::kServerNameKey, "")));
  DataBaseEdt->setText(QString::fromStdString(
      IniFile->ReadString(database::kDbSettingsSection, database::kDatabaseNameKey, "")));
}

void TMainFrm::LockRoot() {
  if (rootLock_) return;
  // Without the root nothing can be written there: the settings file then
  // reports the missing folder as it always has.
  if (!os::DirectoryExists(TInstallManager::InstallRoot())) return;
  const os::TRootFolder root(TInstallManager::InstallRoot());
  rootLock_ = root.TryLock(kRootLockName);
  if (!rootLock_) throw Error("Another installation is running in " + root.Path() + ".");
}

bool TMainFrm::CheckConnection(const database::TLoginsTried& tried, const std::string& ServerName,
                               const std::string& DatabaseName) {
  if (!tried.Connected()) return false;
  if (!IniFile) IniFile = std::make_unique<os::TIniFile>(SettingsFileName());
  database::WriteDbSettings(*IniFile, ServerName, DatabaseName, tried.Enc());
  return true;
}

void TMainFrm::DatabaseNext() {
  const TRefNotifyHandle done = InstallDone();
  if (!environment_.Connection) {
    environment_.Connection = std::make_shared<database::TOdbcConnectionAttempt>(
        environment_.Settings.DatabaseDriver.empty() ? database::kDefaultDatabaseDriver
                                                     : environment_.Settings.DatabaseDriver,
        environment_.Settings.LoginTimeoutSeconds);
  }
  const std::string server = Text(ServerNameEdt);
  const std::string database = Text(DataBaseEdt);
  RunStep(QStringLiteral("Checking the database connection…"),
          [this, done, server, database, connection = environment_.Connection,
           logins = environment_.Settings.Logins](
              std::stop_token stop, const TPageStep::TPost&) -> TPageStep::TContinuation {
            const database::TLoginsTried tried =
                database::TryLogins(*connection, server, database, logins, stop);
            return [this, done, server, database, tried] {
              StartInstallation(tried, server, database, done);
            };
          });
}

void TMainFrm::StartInstallation(const database::TLoginsTried& tried, const std::string& server,
                                 const std::string& database, const TRefNotifyHandle& done) {
  const std::string names = "server " + server + ", database " + database;
  Log(std::string("database check ") + (tried.Connected() ? "passed: " : "failed: ") + names);
  if (!CheckConnection(tried, server, database)) {
    // Each login's reason, so that a wrong port, an unknown database and a
    // refused login can be told apart; no user name or password is in them.
    QString message = QStringLiteral("Database connection could not be established.");
    for (const std::string& line : tried.Lines()) message += '\n' + QString::fromStdString(line);
    throw Error(message.toStdString());
  }
  TInstallManager::Clear();
  TInstallManager::AddDownloadItem(MainModuleICBX->currentData().toInt());
  for (int row = 0; row < ModulesCLBX->count(); ++row) {
    const QListWidgetItem* item = ModulesCLBX->item(row);
    if (item->checkState() == Qt::Checked) {
      TInstallManager::AddDownloadItem(item->data(Qt::UserRole).toInt());
    }
  }
  // The engine takes the root's lock for the run: ours goes just before.
  rootLock_.Reset();
  Log("run: main module \"" + MainModuleICBX->currentText().toStdString() + "\", install root " +
      TInstallManager::InstallRoot());
  // [Install] Transaction=staged: the whole update in one commit, or nothing.
  TInstallManager::Prepare(*DIViewModel, environment_.Settings.StagedTransactions);
  // The plan first repairs what an interrupted staged update left; the
  // administrator learns what that did on the last page and in the log.
  const std::string recovered = TInstallManager::LastRecovery();
  if (!recovered.empty()) Log("recovered: " + recovered);
  lblRecovery->setText(QString::fromStdString(recovered));
  lblRecovery->setVisible(!recovered.empty());
  Log("plan: " + std::to_string(DIViewModel->RecordCount()) + " rows");
  EnablingManual = true;
  try {
    TInstallManager::Start(done);
  } catch (...) {
    EnablingManual = false;  // no run: the buttons must come back
    throw;
  }
}

TRefNotifyHandle TMainFrm::InstallDone() {
  return [this] {
    mainThread_->RunAndWait([this] {
      try {
        LogOutcome(TInstallManager::LastErrors());
        if (!TInstallManager::InstallAbort() && TInstallManager::LastErrors().empty())
          RememberCatalogue();
        if (TInstallManager::PartCount() != 0) {
          Change(boNext, ActivePageTag(), false);
        } else {
          Change(boNext, PAGE_COMPLETE, false);
        }
      } catch (const std::exception& failure) {
        ReportFailure(QString::fromUtf8(failure.what()));
      }
      btnLeft->setEnabled(false);
      runErrors_ = TInstallManager::LastErrors();  // cleared when this returns
      ShowOutcome();
      // Without workers this runs inside the database page's action, whose
      // own DoAction re-enables the buttons afterwards: Back stays locked.
      backLocked_ = true;
    });
  };
}

void TMainFrm::RememberCatalogue() {
  try {
    RememberAcceptedCatalogue(accepted_, TInstallManager::InstallRoot());
  } catch (const std::exception& failure) {
    // The run itself went well; the administrator still has to learn that
    // the next catalogue cannot be checked against this one.
    ReportFailure(QString::fromUtf8(failure.what()));
  }
}

void TMainFrm::DownAndInstNext() {
  UpdatePanel->hide();
  const std::vector<std::string> errors = TInstallManager::LastErrors();
  SuccessPanel->setVisible(errors.empty());
  if (!SuccessPanel->isHidden()) return;
  // The entries as reported, paths under the root relative to it, without
  // the notes of transfers the run's cancel ended.
  const TRunOutcome outcome =
      ReadRunOutcome(DIViewModel->Traces(), errors, TInstallManager::InstallRoot());
  QStringList rows;
  rows.reserve(static_cast<qsizetype>(outcome.ListedErrors.size()));
  for (const std::string& error : outcome.ListedErrors) rows << QString::fromStdString(error);
  ErrorViewModel->setStringList(rows);
  NotSuccessPanel->show();
}

TRunOutcome TMainFrm::ReadOutcome() const {
  return ReadRunOutcome(DIViewModel->Traces(), runErrors_, TInstallManager::InstallRoot());
}

void TMainFrm::ShowOutcome() {
  lblSummary->setText(QString::fromStdString("Modules: " + SummaryText(ReadOutcome())));
  OutcomeBar->show();
}

void TMainFrm::LogOutcome(const std::vector<std::string>& errors) {
  for (const std::string& entry : errors) Log("error: " + text::RtfToPlainText(entry));
  const char* outcome = TInstallManager::PartCount() == 0 ? "up-to-date"
                        : closing_                        ? "cancelled"
                        : errors.empty()                  ? "success"
                                                          : "failed";
  Log(std::string("outcome: ") + outcome);
}

void TMainFrm::ShowDialog(QDialog* dialog, QDialog*& slot) {
  if (slot != nullptr) slot->close();
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  slot = dialog;
  connect(dialog, &QObject::destroyed, this, [&slot, dialog] {
    if (slot == dialog) slot = nullptr;
  });
  dialog->open();
}

void TMainFrm::OpenDetails() {
  ShowDialog(new TDetailsDialog(ReadOutcome(), TInstallManager::InstallRoot(), this), DetailsView);
}

void TMainFrm::OpenLog() {
  if (environment_.Log) ShowDialog(new TLogDialog(environment_.Log->Path(), this), LogView);
}

}  // namespace orva::wizard
