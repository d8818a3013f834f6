#pragma once

#include <QObject>

#include <shared_mutex>
#include <thread>

#include "platform/Clock.h"
#include "platform/MainQueue.h"

namespace brevants {

// The main queue of the application: the Qt event loop of the GUI thread and its timers.
class QtMainQueue final : public QObject, public MainQueue {
  Q_OBJECT
 public:
  // Makes the process's main queue and installs it; on the GUI thread, once the application
  // object exists. It is never destroyed: threads may still post to it while the process ends.
  static QtMainQueue& install();

  // GUI thread, once the event loop has ended for good: what is posted or timed from now on is
  // dropped, as no loop would run it, and nothing reaches the application object any more, which
  // goes when main() returns.
  void close();

  void post(std::function<void()> fn) override;
  TimerToken postAfter(double seconds, std::function<void()> fn) override;
  TimerToken repeat(double interval, std::function<void()> fn) override;
  bool isMainThread() const override;

 private:
  QtMainQueue();
  // Runs hand (which hands work to Qt's event queue) unless the queue is closed; whether it ran.
  template <typename F>
  bool whileOpen(F&& hand);

  const std::thread::id mainThread_;
  // Held shared while work is handed to Qt, exclusively to close: a post that saw the queue open
  // has reached Qt's event queue before close() returns.
  std::shared_mutex mutex_;
  bool closed_ = false;
};

}  // namespace brevants
