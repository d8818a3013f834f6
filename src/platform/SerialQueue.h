#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>

#include "platform/MainQueue.h"

namespace brevants {

// One thread running tasks in order, named after its label ("com.brevants.series"). The thread
// starts with the first task, so a queue that is never used costs no thread.
class SerialQueue {
 public:
  explicit SerialQueue(std::string label);
  // Runs what is queued, then ends the thread. From a task of its own queue the thread is left
  // to finish by itself instead of joining itself.
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  const std::string& label() const;

  void async(std::function<void()> fn);

  // Runs fn on the queue and waits for its result. Calling it from the queue itself would
  // deadlock, so that is treated as a bug.
  template <typename F>
  auto sync(F&& fn) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    assertNotOnQueue();
    std::packaged_task<R()> task(std::forward<F>(fn));
    auto future = task.get_future();
    async([&task] { task(); });
    return future.get();
  }

  // Waits until everything queued so far has run, or `deadline` passes: whether it had. For a
  // wait that must end whatever the queue is doing (a task may be stuck in network I/O).
  bool waitForQueued(std::chrono::steady_clock::time_point deadline);

  // Runs fn on the queue after `seconds`, timed by the main queue's clock so that tests
  // on virtual time control it. Cancelling the token also withdraws the main-queue timer; a
  // queue that is gone by then runs nothing.
  TimerToken asyncAfter(double seconds, std::function<void()> fn);

  // Waits until no queue of the process has a task queued or running, or `deadline` passes:
  // whether none had. Never from a queue's own task.
  static bool waitUntilAllIdle(std::chrono::steady_clock::time_point deadline);

  bool isCurrent() const;
  // Whether the queue's thread has been started (by its first task) in this process: a forked
  // child's copy of its parent's queue starts one of its own with the first task handed to it.
  bool hasThread() const;

  struct Core;

 private:
  void assertNotOnQueue() const;

  std::shared_ptr<Core> core_;
};

}  // namespace brevants
