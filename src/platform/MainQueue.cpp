/*
 * Holds the process's one main-queue pointer; the release store pairs with the acquire loads, so a
 * thread that sees a queue also sees what was set up before its installation.
 */
#include "platform/MainQueue.h"

#include <cstdio>
#include <cstdlib>

namespace brevants {

namespace {
std::atomic<MainQueue*> installed{nullptr};
}

MainQueue& mainQueue() {
  MainQueue* q = installed.load(std::memory_order_acquire);
  if (!q) {
    std::fputs("brevants: no main queue installed\n", stderr);
    std::abort();
  }
  return *q;
}

void installMainQueue(MainQueue* queue) {
  installed.store(queue, std::memory_order_release);
}

bool hasMainQueue() {
  return installed.load(std::memory_order_acquire) != nullptr;
}

// With no queue installed, isMainThread() is false and mainQueue() aborts, so fn does not run.
void runOnMain(std::function<void()> fn) {
  if (isMainThread())
    fn();
  else
    mainQueue().post(std::move(fn));
}

}  // namespace brevants
