#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace brevants {

// The global concurrent queues. Work that the design puts on a global queue (the REST warmup,
// a backtest replay) runs here.
class WorkerPool {
 public:
  enum class Priority { userInitiated, utility };

  static WorkerPool& global(Priority priority = Priority::userInitiated);

  explicit WorkerPool(unsigned threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void async(std::function<void()> fn);

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace brevants
