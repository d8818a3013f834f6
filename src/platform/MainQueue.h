#pragma once

#include <atomic>
#include <functional>
#include <memory>

namespace brevants {

// A scheduled task or repeating timer. Copies share one state; cancelling any copy stops it.
// Dropping the token does not cancel: owners that may die first cancel in their destructor.
class TimerToken {
 public:
  TimerToken() = default;
  explicit TimerToken(std::shared_ptr<std::atomic<bool>> cancelled) : cancelled_(std::move(cancelled)) {}
  // A timer that hands its task on from another timer: cancelling it also cancels that one, so
  // nothing of it stays scheduled.
  TimerToken(std::shared_ptr<std::atomic<bool>> cancelled, TimerToken first)
      : cancelled_(std::move(cancelled)), first_(std::make_shared<TimerToken>(std::move(first))) {}
  void cancel() {
    if (cancelled_) cancelled_->store(true);
    if (first_) first_->cancel();
  }
  bool isValid() const { return cancelled_ && !cancelled_->load(); }
  explicit operator bool() const { return isValid(); }

 private:
  std::shared_ptr<std::atomic<bool>> cancelled_;
  std::shared_ptr<TimerToken> first_;
};

// The main thread's run loop: the only writer of published state. In the application it is the
// Qt event loop; tests drive a manual one on a virtual clock.
class MainQueue {
 public:
  virtual ~MainQueue() = default;
  // Thread-safe. Runs fn on the main thread, in posting order.
  virtual void post(std::function<void()> fn) = 0;
  // Thread-safe. Runs fn once after `seconds` unless cancelled first.
  virtual TimerToken postAfter(double seconds, std::function<void()> fn) = 0;
  // Runs fn every `interval` seconds until cancelled. Call from the main thread.
  virtual TimerToken repeat(double interval, std::function<void()> fn) = 0;
  virtual bool isMainThread() const = 0;
};

MainQueue& mainQueue();
// Installs the process's main queue (the Qt adapter in the application, a manual one in tests).
// Not owned.
void installMainQueue(MainQueue* queue);
bool hasMainQueue();

inline bool isMainThread() {
  return hasMainQueue() && mainQueue().isMainThread();
}

// Runs fn now when already on the main thread, otherwise posts it.
void runOnMain(std::function<void()> fn);

}  // namespace brevants
