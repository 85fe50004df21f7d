/*
 * Turns SIGINT, SIGTERM and SIGHUP into a close of the window. Block masks them per thread. The
 * constructor opens a non-blocking signalfd over the same set, and a QSocketNotifier calls Read
 * when it is readable. Read drains the signals, flags a run in progress as cancelled, closes open
 * modal boxes and then the window.
 */
#include "app/wizard/close_signals.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QWidget>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "installer/install_manager.h"

namespace orva::wizard {
namespace {

// Block, Unblock and the signalfd share one set, so the signals held back are exactly the ones the
// descriptor reports.
sigset_t CloseSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

void TCloseSignals::Block() {
  const sigset_t set = CloseSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void TCloseSignals::Unblock() {
  const sigset_t set = CloseSignals();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

TCloseSignals::TCloseSignals(QWidget& window) : window_(window) {
  const sigset_t set = CloseSignals();
  // A signalfd only sees signals that stay pending, so Block must have run before this; an
  // unblocked signal takes its default action instead.
  fd_ = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  if (fd_ < 0)
    throw std::runtime_error(std::string("Cannot watch for stop signals: ") + std::strerror(errno));
  notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &TCloseSignals::Read);
}

TCloseSignals::~TCloseSignals() {
  delete notifier_;
  ::close(fd_);
}

void TCloseSignals::Read() {
  signalfd_siginfo info;
  bool any = false;
  // On the non-blocking descriptor the loop ends when read fails with EAGAIN, so one notification
  // handles every signal queued so far.
  while (::read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    ++received_;
    any = true;
  }
  if (!any) return;
  // Closing the window cancels a run that is under way.
  if (TInstallManager::Running()) cancelledRun_ = true;
  // A modal box runs its own loop; the window can only close once it ends.
  for (int nested = 0; nested < 8; ++nested) {
    QWidget* modal = QApplication::activeModalWidget();
    // Stops when there is no modal box, when the box is the window itself, or when a box refuses
    // to close. At most 8 stacked boxes are closed before the window is.
    if (modal == nullptr || modal == &window_ || !modal->close()) break;
  }
  window_.close();
}

}  // namespace orva::wizard
