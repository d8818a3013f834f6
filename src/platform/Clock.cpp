/*
 * Supplies the time and the pauses through objects that can be swapped while the process runs. An
 * installed pointer wins; null falls back to the system's own object, which is never destroyed and
 * so stays usable during exit. Installed objects are not owned and must outlive their use.
 */
#include "platform/Clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/TaskStop.h"

namespace brevants {

namespace {

class SystemClock final : public Clock {
 public:
  Date now() const override {
    using namespace std::chrono;
    const auto us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    return Date::fromEpoch(double(us) / 1e6);
  }
};

class ThreadSleeper final : public Sleeper {
 public:
  void sleepFor(double seconds) override {
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  }
  // In short slices, so a stop from any of the sources shouldStop reads ends the pause promptly.
  bool sleepUnlessStopped(double seconds, const std::stop_token& own) override {
    using namespace std::chrono;
    // Measured on the steady clock, so setting the system time does not stretch or cut the pause.
    // Without a stop, 0.05 s is slept as about 20, 20 and 10 ms; a negative time returns true at
    // once.
    const auto end =
        steady_clock::now() + duration_cast<steady_clock::duration>(duration<double>(std::max(0.0, seconds)));
    while (!shouldStop(own)) {
      const auto left = end - steady_clock::now();
      if (left <= steady_clock::duration::zero()) return true;
      std::this_thread::sleep_for(std::min<steady_clock::duration>(left, kStopSlice));
    }
    return false;
  }

 private:
  static constexpr std::chrono::milliseconds kStopSlice{20};
};

std::atomic<Clock*> installedClock{nullptr};
std::atomic<Sleeper*> installedSleeper{nullptr};

}  // namespace

// The fallback for sleepers that cannot be interrupted: a stop during the pause is noticed only
// once sleepFor returns, but still gives false.
bool Sleeper::sleepUnlessStopped(double seconds, const std::stop_token& own) {
  if (shouldStop(own)) return false;
  sleepFor(seconds);
  return !shouldStop(own);
}

Clock& systemClock() {
  static auto* clock = new SystemClock;
  return *clock;
}

Sleeper& systemSleeper() {
  static auto* sleeper = new ThreadSleeper;
  return *sleeper;
}

Clock& currentClock() {
  Clock* c = installedClock.load(std::memory_order_acquire);
  return c ? *c : systemClock();
}

void installClock(Clock* clock) {
  installedClock.store(clock, std::memory_order_release);
}

Sleeper& currentSleeper() {
  Sleeper* s = installedSleeper.load(std::memory_order_acquire);
  return s ? *s : systemSleeper();
}

void installSleeper(Sleeper* sleeper) {
  installedSleeper.store(sleeper, std::memory_order_release);
}

}  // namespace brevants
