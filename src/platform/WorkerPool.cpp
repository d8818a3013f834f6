#include "platform/WorkerPool.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>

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

WorkerPool* made(int index, unsigned threads) {
  auto* pool = new WorkerPool(threads);
  madePools[index].maker.store(::getpid());
  madePools[index].pool.store(pool);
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
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    ending_ = true;
    dropped.swap(tasks_);
  }
  stop_.request_stop();
  cv_.notify_all();
  for (auto& t : threads_) t.join();
}

void WorkerPool::async(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    tasks_.push_back(std::move(fn));
  }
  cv_.notify_one();
}

bool WorkerPool::stopAndWait(std::chrono::steady_clock::time_point deadline) {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped.swap(tasks_);
  }
  stop_.request_stop();
  cv_.notify_all();
  dropped.clear();  // what the tasks held goes here, outside the lock
  std::unique_lock lock(mutex_);
  return idle_.wait_until(lock, deadline, [this] { return running_ == 0; });
}

void WorkerPool::run() {
  const ScopedTaskStop stop(stop_.get_token());
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [this] { return ending_ || !tasks_.empty(); });
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
      ++running_;
    }
    task();
    task = nullptr;  // what the task held goes before the pool counts it as done
    {
      std::lock_guard lock(mutex_);
      --running_;
    }
    idle_.notify_all();
  }
}

}  // namespace brevants
