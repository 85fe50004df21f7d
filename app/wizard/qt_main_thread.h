// The engine's main-thread hand-off for a Qt program: a call from another
// thread is queued to the GUI thread; RunAndWait blocks its caller until the
// call has run (on the GUI thread it runs at once), Post returns at once.
// Both go through the GUI thread's event queue, so they run in the order they
// were made. The GUI thread must keep its event loop running while workers
// hand calls over.
#pragma once

#include <QObject>

#include "installer/progress_view.h"

namespace orva::wizard {

class TQtMainThread final : public QObject, public IMainThread {
  Q_OBJECT

 public:
  // Must be created on the GUI thread.
  explicit TQtMainThread(QObject* parent = nullptr);

  bool IsMainThread() const override;
  void RunAndWait(const std::function<void()>& call) override;
  void Post(std::function<void()> call) override;
};

}  // namespace orva::wizard
