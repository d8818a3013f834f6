#include "platform/Clock.h"

#include <atomic>
#include <chrono>
#include <thread>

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
};

std::atomic<Clock*> installedClock{nullptr};
std::atomic<Sleeper*> installedSleeper{nullptr};

}  // namespace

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
