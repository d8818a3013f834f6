#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/MainQueue.h"

namespace brevants::testing {

// The test main queue: tasks run only when the test asks, on a virtual clock that only the test
// moves. It is also the process clock while installed, so "now" and timers agree.
class ManualMainQueue final : public MainQueue, public Clock {
 public:
  explicit ManualMainQueue(Date start = Date::fromEpoch(1767628800.0));  // 2026-01-05 16:00 UTC, a Monday
  ~ManualMainQueue() override;

  // Installs this as the process main queue and clock; the previous ones come back on destruction.
  void install();

  void post(std::function<void()> fn) override;
  TimerToken postAfter(double seconds, std::function<void()> fn) override;
  TimerToken repeat(double interval, std::function<void()> fn) override;
  bool isMainThread() const override;
  Date now() const override;

  // Sets the clock; set back, every pending task keeps its delay.
  void setNow(Date date);
  // Runs every task due at the current virtual time, including ones they post. Returns the count.
  int runDue();
  // Moves the clock forward by `seconds`, running each timer at its own due time.
  void advance(double seconds);
  // For tests with real peers (servers on loopback, worker threads): runs tasks as they arrive
  // until `done` holds or `realSeconds` of wall time pass. With advanceWhenIdle, a quiet queue
  // jumps the virtual clock to its next timer, so reconnect delays pass without waiting.
  bool pumpUntil(const std::function<bool()>& done, double realSeconds = 20, bool advanceWhenIdle = false);
  // Pending timers (not yet due, not cancelled).
  int pendingTimers() const;

 private:
  struct Task {
    double due;
    uint64_t seq;
    std::function<void()> fn;
    std::shared_ptr<std::atomic<bool>> cancelled;
    double interval;  // > 0 for a repeating timer
  };
  void schedule(Task task);
  bool popDue(Task& out);

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Task> tasks_;
  uint64_t seq_ = 0;
  double now_;
  std::thread::id mainThread_;
  MainQueue* previousQueue_ = nullptr;
  bool installed_ = false;
};

}  // namespace brevants::testing
