/*
 * Hands calls to the GUI thread through Qt's event queue: RunAndWait blocks and rethrows there any
 * exception the call threw, and Post returns at once.
 */
#include "app/wizard/qt_main_thread.h"

#include <QThread>
#include <exception>

namespace orva::wizard {

TQtMainThread::TQtMainThread(QObject* parent) : QObject(parent) {}

bool TQtMainThread::IsMainThread() const { return QThread::currentThread() == thread(); }

void TQtMainThread::RunAndWait(const std::function<void()>& call) {
  // A blocking queued call to the object's own thread would deadlock, so on the GUI thread the
  // call runs directly.
  if (IsMainThread()) {
    call();
    return;
  }
  std::exception_ptr failure;
  QMetaObject::invokeMethod(
      this,
      [&call, &failure] {
        try {
          call();
        } catch (...) {
          failure = std::current_exception();
        }
      },
      Qt::BlockingQueuedConnection);
  if (failure) std::rethrow_exception(failure);
}

void TQtMainThread::Post(std::function<void()> call) {
  QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

}  // namespace orva::wizard
