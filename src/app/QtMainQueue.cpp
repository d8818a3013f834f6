#include "app/QtMainQueue.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <cmath>

namespace brevants {

namespace {
int toMilliseconds(double seconds) {
  if (!std::isfinite(seconds) || seconds <= 0) return 0;
  return int(std::min(seconds * 1000.0, 2.0e9));
}
}  // namespace

QtMainQueue::QtMainQueue() {
  moveToThread(QCoreApplication::instance()->thread());
}

void QtMainQueue::post(std::function<void()> fn) {
  QMetaObject::invokeMethod(
      this, [fn = std::move(fn)] { fn(); }, Qt::QueuedConnection);
}

TimerToken QtMainQueue::postAfter(double seconds, std::function<void()> fn) {
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  const int ms = toMilliseconds(seconds);
  // QTimer must be armed on the GUI thread; worker threads hop there first.
  auto arm = [this, ms, cancelled, fn = std::move(fn)]() mutable {
    QTimer::singleShot(ms, this, [cancelled, fn = std::move(fn)] {
      if (!cancelled->load()) fn();
    });
  };
  if (isMainThread())
    arm();
  else
    QMetaObject::invokeMethod(this, std::move(arm), Qt::QueuedConnection);
  return TimerToken(cancelled);
}

TimerToken QtMainQueue::repeat(double interval, std::function<void()> fn) {
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  auto* timer = new QTimer(this);
  timer->setInterval(std::max(1, toMilliseconds(interval)));
  QObject::connect(timer, &QTimer::timeout, timer, [timer, cancelled, fn = std::move(fn)] {
    if (cancelled->load()) {
      timer->stop();
      timer->deleteLater();
      return;
    }
    fn();
  });
  timer->start();
  return TimerToken(cancelled);
}

bool QtMainQueue::isMainThread() const {
  return QThread::currentThread() == QCoreApplication::instance()->thread();
}

}  // namespace brevants
