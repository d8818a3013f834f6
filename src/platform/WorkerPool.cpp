#include "platform/WorkerPool.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <utility>

#include "platform/TaskStop.h"

namespace brevants {

namespace {
// The global pools once made, with the process that made them: a forked child has a copy of a
// pool but none of its threads, and must neither stop nor wait for it.
struct MadePool {
  std::atomic<WorkerPool*> pool{nullptr};
  std::atomic<pid_t> maker{0};
};
MadePool madePools[2];
// The process whose end stopped the global pools: one first made after that starts stopped, or
// it would run its tasks past the end's wait, unwaited for.
std::atomic<pid_t> poolsStoppedBy{0};

WorkerPool* made(int index, unsigned threads) {
  auto* pool = new WorkerPool(threads);
  madePools[index].maker.store(::getpid());
  madePools[index].pool.store(pool);
  if (poolsStoppedBy.load() == ::getpid()) pool->stopAndWait(std::chrono::steady_clock::now());
  return pool;
}
}  // namespace

WorkerPool& WorkerPool::global(Priority priority) {
  // Immortal: the end of the process stops these and waits for them, but a task past that wait
  // must still find its pool.
  static auto* userInitiated = made(0, std::max(2u, std::thread::hardware_concurrency()));
  static auto* utility = made(1, 2);
  return priority == Priority::userInitiated ? *userInitiated : *utility;
}

bool WorkerPool::stopGlobalPools(std::chrono::steady_clock::time_point deadline) {
  requestProcessStop();
  poolsStoppedBy.store(::getpid());
  bool ended = true;
  for (auto& entry : madePools)
    if (WorkerPool* pool = entry.pool.load(); pool && entry.maker.load() == ::getpid())
      ended = pool->stopAndWait(deadline) && ended;
  return ended;
}

WorkerPool::WorkerPool(unsigned threads) {
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
}

WorkerPool::~WorkerPool() {
  std::deque<Task> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    ending_ = true;
    dropped.swap(tasks_);
  }
  stop_.request_stop();
  cv_.notify_all();
  settleDropped(dropped);
  for (auto& t : threads_) t.join();
}

void WorkerPool::async(std::function<void()> run, std::function<void()> dropped) {
  bool refused = false;
  {
    std::lock_guard lock(mutex_);
    refused = stopping_;
    if (!refused) tasks_.push_back({std::move(run), std::move(dropped)});
  }
  if (!refused) {
    cv_.notify_one();
    return;
  }
  run = nullptr;  // what the refused task held goes before its owner settles it
  if (dropped) dropped();
}

bool WorkerPool::stopAndWait(std::chrono::steady_clock::time_point deadline) {
  std::deque<Task> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped.swap(tasks_);
  }
  stop_.request_stop();
  cv_.notify_all();
  settleDropped(dropped);
  std::unique_lock lock(mutex_);
  return idle_.wait_until(lock, deadline, [this] { return running_ == 0; });
}

// Outside the lock: a task's owner settles what the task counted or promised, and what the task
// held goes.
void WorkerPool::settleDropped(std::deque<Task>& tasks) {
  for (auto& task : tasks) {
    task.run = nullptr;
    if (auto settle = std::exchange(task.dropped, nullptr)) settle();
  }
  tasks.clear();
}

void WorkerPool::run() {
  const ScopedTaskStop stop(stop_.get_token());
  for (;;) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [this] { return ending_ || !tasks_.empty(); });
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
      ++running_;
    }
    task.run();
    task = {};  // what the task held goes before the pool counts it as done
    {
      std::lock_guard lock(mutex_);
      --running_;
    }
    idle_.notify_all();
  }
}

}  // namespace brevants
