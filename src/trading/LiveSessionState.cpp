/*
 * Shares one atomic flag between threads without a mutex; it is false until first set.
 */
#include "trading/LiveSessionState.h"

#include <atomic>

namespace brevants {

namespace {
std::atomic<bool> liveSessionActive{false};
}

bool isLiveSessionActive() {
  return liveSessionActive.load();
}

void setLiveSessionActive(bool active) {
  liveSessionActive.store(active);
}

}  // namespace brevants
