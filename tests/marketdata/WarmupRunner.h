#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "marketdata/AlpacaWarmup.h"
#include "support/TestEnvironment.h"

namespace brevants::testing {

// Tells when the warmups handed a marked environment are over: the worker holds its environment
// until its task has ended, and the mark goes with the environment's last copy.
class WarmupEnds {
 public:
  AlpacaWarmup::Environment mark(AlpacaWarmup::Environment environment) {
    std::shared_ptr<void> mark(nullptr, [state = state_](void*) {
      {
        std::lock_guard lock(state->mutex);
        ++state->ended;
      }
      state->cv.notify_all();
    });
    environment.keys = [keys = std::move(environment.keys), mark] { return keys ? keys() : AlpacaKeys{}; };
    return environment;
  }

  // Whether `count` marked warmups have ended within `limit` (real time).
  bool waitFor(int count, std::chrono::seconds limit = std::chrono::seconds(30)) const {
    std::unique_lock lock(state_->mutex);
    return state_->cv.wait_for(lock, limit, [&] { return state_->ended >= count; });
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable cv;
    int ended = 0;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Runs a warmup on the test main queue until its completion has run or `realSeconds` pass. A
// warmup that has not ended by then is stopped, and this returns only once its worker has let go
// of everything it was handed: nothing of it outlives the test, however loaded the machine.
inline std::optional<AlpacaWarmupResult> runWarmupUntil(AlpacaWarmup::Environment environment,
                                                        const std::vector<std::string>& symbols, double days,
                                                        double realSeconds) {
  WarmupEnds ends;
  std::optional<AlpacaWarmupResult> result;
  std::stop_source stop;
  AlpacaWarmup::loadRecentBars(
      ends.mark(std::move(environment)), symbols, days,
      [&](AlpacaWarmupResult r) {
        EXPECT_TRUE(testMainQueue().isMainThread());
        result = std::move(r);
      },
      stop.get_token());
  testMainQueue().pumpUntil([&] { return result.has_value(); }, realSeconds);
  stop.request_stop();
  EXPECT_TRUE(ends.waitFor(1)) << "the stopped warmup did not end";
  return result;
}

}  // namespace brevants::testing
