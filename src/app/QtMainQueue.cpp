#include "app/QtMainQueue.h"

#include <QCoreApplication>
#include <QTimer>

#include <cmath>
#include <cstdlib>
#include <mutex>

namespace brevants {

namespace {
int toMilliseconds(double seconds) {
  if (!std::isfinite(seconds) || seconds <= 0) return 0;
  return int(std::min(seconds * 1000.0, 2.0e9));
}
}  // namespace

QtMainQueue& QtMainQueue::install() {
  static auto* queue = [] {
    auto* made = new QtMainQueue();
    installMainQueue(made);
    // An exit from inside the event loop (Qt's own when the display goes away) never returns to
    // main(): the queue closes with the exit's handlers instead.
    std::atexit([] { install().close(); });
    return made;
  }();
  return *queue;
}

QtMainQueue::QtMainQueue() : mainThread_(std::this_thread::get_id()) {
  moveToThread(QCoreApplication::instance()->thread());
}

template <typename F>
bool QtMainQueue::whileOpen(F&& hand) {
  std::shared_lock lock(mutex_);
  if (closed_) return false;
  std::forward<F>(hand)();
  return true;
}

void QtMainQueue::close() {
  std::unique_lock lock(mutex_);
  closed_ = true;
}

void QtMainQueue::post(std::function<void()> fn) {
  whileOpen([&] {
    QMetaObject::invokeMethod(
        this, [fn = std::move(fn)] { fn(); }, Qt::QueuedConnection);
  });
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
  whileOpen([&] {
    if (isMainThread())
      arm();
    else
      QMetaObject::invokeMethod(this, std::move(arm), Qt::QueuedConnection);
  });
  return TimerToken(cancelled);
}

TimerToken QtMainQueue::repeat(double interval, std::function<void()> fn) {
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  whileOpen([&] {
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
  });
  return TimerToken(cancelled);
}

// Read from the thread itself: the application object may be gone by the time it is asked.
bool QtMainQueue::isMainThread() const {
  return std::this_thread::get_id() == mainThread_;
}

}  // namespace brevants
