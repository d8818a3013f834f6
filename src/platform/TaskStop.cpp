/*
 * Joins three stop signals into one answer: the caller's own token, the token set for the current
 * thread, and a process-wide flag that is never cleared.
 */
#include "platform/TaskStop.h"

#include <atomic>
#include <utility>

namespace brevants {

namespace {

std::atomic<bool> processStopping{false};
thread_local std::stop_token taskStop;

}  // namespace

void requestProcessStop() {
  processStopping.store(true, std::memory_order_release);
}

bool processStopRequested() {
  return processStopping.load(std::memory_order_acquire);
}

bool shouldStop(const std::stop_token& own) {
  return own.stop_requested() || taskStop.stop_requested() || processStopRequested();
}

// Keeps the token it replaces, so nested scopes unwind in reverse order; destroy it on the thread
// that made it, because `taskStop` is per thread.
ScopedTaskStop::ScopedTaskStop(std::stop_token token)
    : previous_(std::exchange(taskStop, std::move(token))) {}

ScopedTaskStop::~ScopedTaskStop() {
  taskStop = std::move(previous_);
}

}  // namespace brevants
