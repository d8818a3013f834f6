#include "platform/BackgroundWork.h"

#include <unistd.h>

#include <cstdio>

#include "platform/Console.h"
#include "platform/SerialQueue.h"
#include "platform/WorkerPool.h"

namespace brevants {

bool endBackgroundWork(std::chrono::steady_clock::time_point deadline) {
  const bool poolsEnded = WorkerPool::stopGlobalPools(deadline);
  // A pool task's last act may be to hand a queue its result: the queues are waited for after.
  return SerialQueue::waitUntilAllIdle(deadline) && poolsEnded;
}

void sayWorkOutlivedTheEnd() {
  consolePrint("Work on a background thread did not end within 3 s; quitting without it.");
}

void endWithoutExit(int status) {
  std::fflush(nullptr);
  ::_exit(status);
}

}  // namespace brevants
