#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace brevants {

// The global concurrent queues. Work that the design puts on a global queue (the REST warmup,
// a backtest replay, a relay or analytics request) runs here.
class WorkerPool {
 public:
  enum class Priority { userInitiated, utility };

  static WorkerPool& global(Priority priority = Priority::userInitiated);

  explicit WorkerPool(unsigned threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Once the pool is stopped, a task handed to it is refused, and one not yet started when the
  // stop comes is dropped: either way it never runs. A task that counts, holds or promises
  // something passes `dropped`, which then settles it in its place: exactly one of the two runs.
  // `dropped` runs on the thread that refuses or drops the task (this call's, before it returns,
  // or the stop's or the destructor's), with no lock of the pool held; it must not throw.
  void async(std::function<void()> run, std::function<void()> dropped);
  // A task whose drop leaves nothing owed.
  void async(std::function<void()> run) { async(std::move(run), nullptr); }

  // Stops the pool: tasks not yet started are dropped (their `dropped` run here), new ones refused, and the running ones see
  // their stop (`shouldStop`). Waits until `deadline` at the most for them to return:
  // whether none still runs.
  bool stopAndWait(std::chrono::steady_clock::time_point deadline);

  // The end of the process: asks every transfer and pause to stop, then stops the global pools
  // that were made and waits for their tasks within `deadline`: whether none still runs.
  static bool stopGlobalPools(std::chrono::steady_clock::time_point deadline);

 private:
  struct Task {
    std::function<void()> run;
    std::function<void()> dropped;
  };

  void run();
  static void settleDropped(std::deque<Task>& tasks);

  std::mutex mutex_;
  std::condition_variable cv_;
  std::condition_variable idle_;
  std::deque<Task> tasks_;
  int running_ = 0;
  bool stopping_ = false;  // tasks are refused
  // The threads return. Only a pool's destructor ends them: a stopped global pool keeps its threads
  // parked, as the libraries its tasks used keep per-thread state that exit() must still find.
  bool ending_ = false;
  std::stop_source stop_;
  std::vector<std::thread> threads_;
};

}  // namespace brevants
