#include "trading/CardBacktestReplay.h"

#include <mutex>

#include "platform/Console.h"

namespace brevants {

namespace {

// The count and the flag change together under one mutex, so a replay starting while another
// ends can never leave the flag off with a replay running.
struct ReplayCount {
  std::mutex mutex;
  int64_t running = 0;
};

ReplayCount& replayCount() {
  static auto* count = new ReplayCount();
  return *count;
}

}  // namespace

CardBacktestReplayScope::CardBacktestReplayScope() {
  auto& count = replayCount();
  std::lock_guard lock(count.mutex);
  if (count.running++ == 0) isReplayingCardBacktest.store(true, std::memory_order_release);
}

CardBacktestReplayScope::~CardBacktestReplayScope() {
  auto& count = replayCount();
  std::lock_guard lock(count.mutex);
  if (--count.running == 0) isReplayingCardBacktest.store(false, std::memory_order_release);
}

bool isReplayingCardBacktestNow() {
  return isReplayingCardBacktest.load(std::memory_order_acquire);
}

int64_t runningCardBacktestReplays() {
  auto& count = replayCount();
  std::lock_guard lock(count.mutex);
  return count.running;
}

}  // namespace brevants
