// SIGINT, SIGTERM and SIGHUP as closing the window: an open message box is
// dismissed and the window closes the way its close box closes it (a run is
// cancelled and waited for, services started again and temporary files
// removed). The signals are blocked in every thread and read from a signalfd
// on the GUI thread, so none interrupts a system call or kills the process
// in the middle of a run. Programs the engine launches get the default mask
// back (the launch resets it).
#pragma once

#include <QObject>
#include <memory>

class QSocketNotifier;
class QWidget;

namespace orva::wizard {

class TCloseSignals final : public QObject {
  Q_OBJECT

 public:
  // Blocks the three signals in the calling thread and so in every thread
  // it starts afterwards. Call first in main, before any thread exists.
  static void Block();
  // Gives the calling thread the signals back, so that one of them ends the
  // process as it ends any program: for a start-up failure, whose message box
  // has no window to close.
  static void Unblock();

  // Watches for the signals (Block must have run) and closes `window` on
  // each. Throws std::runtime_error when the signalfd cannot be made.
  explicit TCloseSignals(QWidget& window);
  ~TCloseSignals() override;

  // Signals received so far.
  int Received() const { return received_; }
  // The program's exit status: 5 when a signal cancelled a run (as the
  // command line ends), else `windowStatus`.
  int ExitStatus(int windowStatus) const { return cancelledRun_ ? 5 : windowStatus; }

 private:
  void Read();

  QWidget& window_;
  int fd_ = -1;
  QSocketNotifier* notifier_ = nullptr;
  int received_ = 0;
  bool cancelledRun_ = false;
};

}  // namespace orva::wizard
