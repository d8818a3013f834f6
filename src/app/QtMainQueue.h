#pragma once

#include <QObject>

#include "platform/Clock.h"
#include "platform/MainQueue.h"

namespace brevants {

// The main queue of the application: the Qt event loop of the GUI thread and its timers.
class QtMainQueue final : public QObject, public MainQueue {
  Q_OBJECT
 public:
  QtMainQueue();
  void post(std::function<void()> fn) override;
  TimerToken postAfter(double seconds, std::function<void()> fn) override;
  TimerToken repeat(double interval, std::function<void()> fn) override;
  bool isMainThread() const override;
};

}  // namespace brevants
