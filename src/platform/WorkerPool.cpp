#include "platform/WorkerPool.h"

#include <algorithm>

namespace brevants {

WorkerPool& WorkerPool::global(Priority priority) {
  // Immortal: worker threads may still be finishing a task while the process exits.
  static auto* userInitiated = new WorkerPool(std::max(2u, std::thread::hardware_concurrency()));
  static auto* utility = new WorkerPool(2);
  return priority == Priority::userInitiated ? *userInitiated : *utility;
}

WorkerPool::WorkerPool(unsigned threads) {
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
  for (auto& t : threads_) t.join();
}

void WorkerPool::async(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(fn));
  }
  cv_.notify_one();
}

void WorkerPool::run() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

}  // namespace brevants
