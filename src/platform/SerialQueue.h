#pragma once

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

// One thread running tasks in order, named after its label ("com.brevants.series").
class SerialQueue {
 public:
  explicit SerialQueue(std::string label);
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  const std::string& label() const { return label_; }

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

  // Runs fn on the queue after `seconds`, timed by the main queue's clock so that tests
  // on virtual time control it.
  TimerToken asyncAfter(double seconds, std::function<void()> fn);

  bool isCurrent() const;

 private:
  void run();
  void runReported(const std::function<void()>& task);
  void assertNotOnQueue() const;

  std::string label_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace brevants
