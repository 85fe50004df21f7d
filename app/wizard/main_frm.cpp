#include "app/wizard/main_frm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QWindow>

#include "app/wizard/progress_model.h"
#include "app/wizard/qt_main_thread.h"
#include "installer/install_manager.h"

namespace orva::wizard {

TMainFrm::TMainFrm(TWizardEnvironment environment, QWidget* parent)
    : QWidget(parent),
      environment_(std::move(environment)),
      mainThread_(std::make_unique<TQtMainThread>()),
      step_(std::make_unique<TPageStep>(
          *this, [this](const TPageStep::TContinuation& next) { StepFinished(next); })) {
  ErrorBox = [this](const QString& message) {
    QMessageBox::critical(this, windowTitle(), message, QMessageBox::Ok);
  };
  TInstallManager::SetMainThread(mainThread_.get());
  CreateControls();
  FormCreate();
  if (environment_.Log) DIViewModel->SetMirror(&environment_.Log->Rows());
  btnOpenLog->setVisible(environment_.Log != nullptr);
}

void TMainFrm::Log(const std::string& line) const {
  if (environment_.Log) environment_.Log->Write(line);
}

void TMainFrm::ReportFailure(const QString& message) {
  Log("error: " + message.toStdString());
  ErrorBox(message);
}

TMainFrm::~TMainFrm() {
  step_->Abandon();
  if (qApp != nullptr) qApp->removeEventFilter(this);
  // The engine must not hand calls to a window that is gone.
  if (TInstallManager::Running()) {
    TInstallManager::CancelAndWait([] {
      QEventLoop loop;
      QTimer::singleShot(20, &loop, &QEventLoop::quit);
      loop.exec();
    });
  }
  TInstallManager::SetMainThread(nullptr);
}

void TMainFrm::FormCreate() {
  Lights.clear();
  ButtonHandles.clear();
  MainPageControl->setCurrentWidget(tabMirror);
  connect(MainPageControl, &QStackedWidget::currentChanged, this, &TMainFrm::MainPageControlChange);
  PageChangeProcess();
  InitLights();
  InitHandles();
  InitColumnMap();
  ShowIdleStatus();
  FocusPage();  // the server list, once the window is shown
}

TButtonOperation TMainFrm::ButtonOperation(const QPushButton* button) {
  return static_cast<TButtonOperation>(button->property("tag").toInt());
}

int32_t TMainFrm::ActivePageTag() const {
  return MainPageControl->currentWidget()->property("tag").toInt();
}

void TMainFrm::btnRightClick() {
  const auto* button = qobject_cast<const QPushButton*>(sender());
  if (button == nullptr) return;
  try {
    DoAction(ButtonOperation(button), ActivePageTag());
  } catch (const std::exception& failure) {
    ReportFailure(QString::fromUtf8(failure.what()));
  }
}

bool TMainFrm::StepRunning() const { return step_->Running(); }

void TMainFrm::EnableButtons() {
  if (EnablingManual) return;
  btnRight->setEnabled(true);
  btnLeft->setEnabled(!backLocked_);
  // The window has no default button: Done takes the keyboard focus so that
  // Space ends the wizard from the keyboard.
  if (MainPageControl->currentWidget() == tabComplete) btnRight->setFocus(Qt::OtherFocusReason);
}

void TMainFrm::Navigate(TButtonOperation Op) {
  const int index = MainPageControl->currentIndex();
  switch (Op) {
    case boNext:
    case boBack: {
      const int target = Op == boNext ? index + 1 : index - 1;
      if (target >= 0 && target < MainPageControl->count()) {
        MainPageControl->setCurrentIndex(target);
      }
      break;
    }
    case boDone:
    case boCancel:
      close();
      break;
  }
}

void TMainFrm::DoAction(TButtonOperation Op, int32_t Page) {
  if (StepRunning()) {
    // Only the left button is live while a step runs: Cancel abandons the
    // fetch and leaves the page idle; Back abandons the check and goes back.
    if (Op == ButtonOperation(btnLeft)) {
      AbandonStep();
      if (Op == boBack) Navigate(boBack);
      EnableButtons();
    }
    return;
  }
  btnRight->setEnabled(false);
  btnLeft->setEnabled(false);
  try {
    const auto action = ButtonHandles.find(ActionKey(Op, Page));
    if (action != ButtonHandles.end() && action->second) {
      // A copy: the action may replace the table's entry while it runs.
      const TRefNotifyHandle handle = action->second;
      handle();
    }
  } catch (...) {
    EnableButtons();
    throw;
  }
  if (StepRunning()) {
    stepOp_ = Op;                       // navigation and buttons follow the step (StepFinished)
    btnLeft->setEnabled(!backLocked_);  // the way out of a step that hangs
    return;
  }
  Navigate(Op);
  EnableButtons();
}

void TMainFrm::RunStep(const QString& status, TPageStep::TWork work) {
  SetBusy(status);
  step_->Start(std::move(work));
}

void TMainFrm::AbandonStep() {
  // The step's thread is told to stop; its result will never reach this
  // window.
  step_->Abandon();
  SetBusy(QString());
}

void TMainFrm::ShowIdleStatus() {
  QStringList notices;
  if (MainPageControl->currentWidget() == tabMirror)
    for (const std::string& notice : environment_.Notices)
      notices << QString::fromStdString(notice);
  lblStatus->setText(notices.join('\n'));
  lblStatus->setToolTip(lblStatus->text());
  lblStatus->setVisible(!notices.isEmpty());
}

void TMainFrm::SetBusy(const QString& status) {
  lblStatus->setText(status);
  lblStatus->setToolTip(QString());
  lblStatus->setVisible(!status.isEmpty());
  if (status.isEmpty()) {
    ShowIdleStatus();
    qApp->removeEventFilter(this);
    unsetCursor();
  } else {
    // Presses made while the step runs must not reach the next page.
    qApp->installEventFilter(this);
    setCursor(Qt::WaitCursor);
  }
}

void TMainFrm::ShowStepStatus(const QString& status) {
  lblStatus->setText(status);
  lblStatus->setToolTip(status);
}

void TMainFrm::StepFinished(const TPageStep::TContinuation& next) {
  SetBusy(QString());
  // Usable only while the step ran; a run started by it keeps both disabled.
  btnLeft->setEnabled(false);
  try {
    next();
  } catch (const std::exception& failure) {
    EnableButtons();
    ReportFailure(QString::fromUtf8(failure.what()));
    return;
  }
  Navigate(stepOp_);
  EnableButtons();
}

bool TMainFrm::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::Wheel: {
      // Only this window's input: an error box of another window stays usable.
      const auto* widget = qobject_cast<const QWidget*>(watched);
      const auto* window = qobject_cast<const QWindow*>(watched);
      if (ReachesLeftButton(widget, window, *event)) break;
      if ((widget != nullptr && (widget == this || isAncestorOf(widget))) ||
          (window != nullptr && window == windowHandle()))
        return true;
      break;
    }
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

bool TMainFrm::ReachesLeftButton(const QWidget* widget, const QWindow* window,
                                 const QEvent& event) const {
  if (!btnLeft->isEnabled()) return false;
  if (widget != nullptr) return widget == btnLeft;
  if (window == nullptr || window != windowHandle()) return false;
  // The window gets input before the widget under the pointer or with the
  // keyboard focus does.
  if (const auto* mouse = dynamic_cast<const QMouseEvent*>(&event))
    return childAt(mouse->position().toPoint()) == btnLeft;
  return QApplication::focusWidget() == btnLeft;
}

void TMainFrm::Change(TButtonOperation Op, int32_t Page, bool enablingManual) {
  EnablingManual = enablingManual;
  DoAction(Op, Page);
}

void TMainFrm::MainPageControlChange(int) {
  PageChangeProcess();
  if (!StepRunning()) ShowIdleStatus();
  FocusPage();
}

void TMainFrm::SetButton(QPushButton* button, const char* caption, TButtonOperation op) {
  button->setText(QString::fromLatin1(caption));
  button->setProperty("tag", static_cast<int>(op));
}

void TMainFrm::PageChangeProcess() {
  const int index = MainPageControl->currentIndex();
  lblPageCaption->setText(
      index >= 0 && index < static_cast<int>(PAGE_TITLES.size())
          ? QString::fromUtf8(
                PAGE_TITLES[static_cast<size_t>(index)].data(),
                static_cast<qsizetype>(PAGE_TITLES[static_cast<size_t>(index)].size()))
          : QString());
  if (index == 0) {
    SetButton(btnLeft, "&Cancel", boCancel);
    SetButton(btnRight, "&Next", boNext);
    SelectLight(1);
    return;
  }
  SelectLight(index + 1);
  SetButton(btnLeft, "&Back", boBack);
  if (index == MainPageControl->count() - 1) {
    SetButton(btnRight, "&Done", boDone);
  } else {
    SetButton(btnRight, "&Next", boNext);
  }
}

void TMainFrm::InitLights() {
  for (QFrame* light : {P1, P2, P3, P4, P5}) Lights.push_back(light);
}

void TMainFrm::SelectLight(int32_t P) {
  for (size_t i = 0; i < Lights.size(); ++i) {
    QPalette palette = Lights[i]->palette();
    const bool current = static_cast<int32_t>(i) + 1 == P;
    palette.setColor(QPalette::Window, current ? QColor(0, 223, 0) : QColor(192, 192, 192));
    Lights[i]->setPalette(palette);
    Lights[i]->setAccessibleDescription(current ? QStringLiteral("Current step") : QString());
  }
}

void TMainFrm::InitColumnMap() {
  ColumnMap.ModuleType = DIViewModuleType;
  ColumnMap.Description = DIViewDescription;
  ColumnMap.Status = DIViewStatus;
  ColumnMap.Error = DIViewError;
}

void TMainFrm::closeEvent(QCloseEvent* event) {
  if (closing_) {
    event->ignore();  // already waiting for the run to end
    return;
  }
  if (StepRunning()) {
    AbandonStep();
    EnableButtons();
  }
  if (TInstallManager::Running()) {
    // The workers hand their last table writes and the completion callback to
    // this thread: keep the event loop turning while they wind down.
    closing_ = true;
    TInstallManager::CancelAndWait([] {
      QEventLoop loop;
      QTimer::singleShot(20, &loop, &QEventLoop::quit);
      loop.exec();
    });
    closing_ = false;
  }
  event->accept();
}

}  // namespace orva::wizard
