#include "platform/SerialQueue.h"

#include <pthread.h>

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "platform/Console.h"

namespace brevants {

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)) {
  thread_ = std::thread([this] { run(); });
  // Linux thread names hold 15 characters; keep the distinctive end of the label.
  std::string name = label_.size() > 15 ? label_.substr(label_.size() - 15) : label_;
  pthread_setname_np(thread_.native_handle(), name.c_str());
}

SerialQueue::~SerialQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void SerialQueue::async(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(fn));
  }
  cv_.notify_one();
}

TimerToken SerialQueue::asyncAfter(double seconds, std::function<void()> fn) {
  auto token = std::make_shared<std::atomic<bool>>(false);
  auto inner = mainQueue().postAfter(seconds, [this, token, fn = std::move(fn)]() mutable {
    if (!token->load())
      async([token, fn = std::move(fn)] {
        if (!token->load()) fn();
      });
  });
  (void)inner;
  return TimerToken(token);
}

bool SerialQueue::isCurrent() const {
  return std::this_thread::get_id() == thread_.get_id();
}

void SerialQueue::assertNotOnQueue() const {
  if (isCurrent()) {
    std::fprintf(stderr, "brevants: sync onto the current queue %s\n", label_.c_str());
    std::abort();
  }
}

// A task that throws must neither end the process (an exception leaving a thread's function
// terminates it) nor pass unseen: it is named on the console and the queue goes on.
void SerialQueue::runReported(const std::function<void()>& task) {
  try {
    task();
  } catch (const std::exception& error) {
    consolePrint("⚠️ A task on " + label_ + " failed: " + error.what());
  } catch (...) {
    consolePrint("⚠️ A task on " + label_ + " failed");
  }
}

void SerialQueue::run() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      if (tasks_.empty()) return;  // stopping, and everything queued has run
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    runReported(task);
  }
}

}  // namespace brevants
