// The engine's main-thread hand-off for a Qt program: a call from another
// thread is queued to the GUI thread and the caller blocks until it has run;
// on the GUI thread the call runs at once. The GUI thread must keep its event
// loop running while workers hand calls over.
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
};

}  // namespace orva::wizard
