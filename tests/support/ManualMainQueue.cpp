/*
 * Keeps posted work in one list and runs it against a virtual clock. Posts and timers go in
 * through schedule; runDue takes due tasks out one at a time through popDue and calls them. The
 * mutex guards the list, the clock and the sequence counter, and is released before a task or a
 * done callback is called, so these may post, cancel or read the time themselves.
 */
#include "support/ManualMainQueue.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace brevants::testing {

ManualMainQueue::ManualMainQueue(Date start) : now_(start.epoch()), mainThread_(std::this_thread::get_id()) {}

ManualMainQueue::~ManualMainQueue() {
  if (installed_) {
    installMainQueue(nullptr);
    installClock(nullptr);
  }
}

void ManualMainQueue::install() {
  installMainQueue(this);
  installClock(this);
  installed_ = true;
}

// Sets seq under the lock, whatever the caller filled in, so tasks with equal due times run in
// posting order. The caller must not hold mutex_, which is not recursive.
void ManualMainQueue::schedule(Task task) {
  {
    std::lock_guard lock(mutex_);
    task.seq = seq_++;
    tasks_.push_back(std::move(task));
  }
  cv_.notify_all();
}

void ManualMainQueue::post(std::function<void()> fn) {
  double due;
  {
    std::lock_guard lock(mutex_);
    due = now_;
  }
  schedule({due, 0, std::move(fn), nullptr, 0});
}

TimerToken ManualMainQueue::postAfter(double seconds, std::function<void()> fn) {
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  double due;
  {
    std::lock_guard lock(mutex_);
    due = now_ + std::max(0.0, seconds);
  }
  schedule({due, 0, std::move(fn), cancelled, 0});
  return TimerToken(cancelled);
}

TimerToken ManualMainQueue::repeat(double interval, std::function<void()> fn) {
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  double due;
  {
    std::lock_guard lock(mutex_);
    due = now_ + interval;
  }
  schedule({due, 0, std::move(fn), cancelled, interval});
  return TimerToken(cancelled);
}

bool ManualMainQueue::isMainThread() const {
  return std::this_thread::get_id() == mainThread_;
}

Date ManualMainQueue::now() const {
  std::lock_guard lock(mutex_);
  return Date::fromEpoch(now_);
}

void ManualMainQueue::setNow(Date date) {
  std::lock_guard lock(mutex_);
  // Set back (a test starting at its own date after one that moved the clock on), what is pending
  // keeps its delay: a task posted to run at once by an earlier test still runs at the next turn,
  // instead of waiting for a time the new test may never reach.
  if (const double back = now_ - date.epoch(); back > 0)
    for (Task& task : tasks_) task.due -= back;
  // From 100 back to 40, a task due at 130 moves to 70, still 30 ahead. Set forward, due times
  // stay, and tasks now overdue run at the next runDue.
  now_ = date.epoch();
}

bool ManualMainQueue::popDue(Task& out) {
  std::lock_guard lock(mutex_);
  tasks_.erase(std::remove_if(tasks_.begin(), tasks_.end(),
                              [](const Task& t) { return t.cancelled && t.cancelled->load(); }),
               tasks_.end());
  auto best = tasks_.end();
  for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
    if (it->due > now_) continue;
    if (best == tasks_.end() || it->due < best->due || (it->due == best->due && it->seq < best->seq))
      best = it;
  }
  if (best == tasks_.end()) return false;
  out = std::move(*best);
  tasks_.erase(best);
  return true;
}

int ManualMainQueue::runDue() {
  int count = 0;
  Task task;
  while (popDue(task)) {
    // Another thread may have cancelled the task since popDue looked at its flag.
    if (task.cancelled && task.cancelled->load()) continue;
    if (task.interval > 0) {
      // Counted from the old due time, not from now_, so a late timer catches up: due at 10 with
      // interval 5 and the clock at 22, it runs for 10, 15 and 20 in one call and stays pending
      // for 25. It shares the cancel flag, so the callback can stop its own repetition.
      Task next{task.due + task.interval, 0, task.fn, task.cancelled, task.interval};
      schedule(std::move(next));
    }
    task.fn();
    ++count;
  }
  return count;
}

void ManualMainQueue::advance(double seconds) {
  double target;
  {
    std::lock_guard lock(mutex_);
    target = now_ + seconds;
  }
  runDue();
  for (;;) {
    double next = std::numeric_limits<double>::infinity();
    {
      std::lock_guard lock(mutex_);
      for (auto& t : tasks_)
        if (!(t.cancelled && t.cancelled->load())) next = std::min(next, t.due);
      // Infinity, when nothing is pending, ends the loop here too. Advancing from 0 by 10 with a 4
      // second repeat stops at 4 and 8, then finds 12 and settles on 10.
      if (next > target) {
        now_ = target;
        break;
      }
      now_ = std::max(now_, next);
    }
    runDue();
  }
  runDue();
}

bool ManualMainQueue::pumpUntil(const std::function<bool()>& done, double realSeconds, bool advanceWhenIdle) {
  using namespace std::chrono;
  const auto deadline = steady_clock::now() + duration<double>(realSeconds);
  auto lastActivity = steady_clock::now();
  for (;;) {
    if (runDue() > 0) lastActivity = steady_clock::now();
    if (done()) return true;
    if (steady_clock::now() >= deadline) return false;
    if (advanceWhenIdle && steady_clock::now() - lastActivity > milliseconds(50)) {
      double next = std::numeric_limits<double>::infinity();
      {
        std::lock_guard lock(mutex_);
        for (auto& t : tasks_)
          if (!(t.cancelled && t.cancelled->load())) next = std::min(next, t.due);
        if (std::isfinite(next) && next > now_) now_ = next;
      }
      // Restarts the quiet period, so each jump gives real peers another 50 ms to answer.
      lastActivity = steady_clock::now();
      continue;
    }
    std::unique_lock lock(mutex_);
    // The short limit matters: a notify sent before this wait began is missed, and done may depend
    // on something that never notifies.
    cv_.wait_for(lock, milliseconds(5));
  }
}

// Plain posts carry no flag and are left out; a repeating timer counts once, as only its next run
// is listed.
int ManualMainQueue::pendingTimers() const {
  std::lock_guard lock(mutex_);
  return int(std::count_if(tasks_.begin(), tasks_.end(),
                           [](const Task& t) { return t.cancelled && !t.cancelled->load(); }));
}

}  // namespace brevants::testing
