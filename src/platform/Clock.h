#pragma once

#include <stop_token>

#include "platform/Date.h"

#include <memory>

namespace brevants {

// Where "now" comes from. The application uses the system clock; tests install a virtual one
// (the manual main queue is one) so that time-based behaviour runs without waiting.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual Date now() const = 0;
};

// Blocking pause on a worker thread (request pacing). Tests install one that only records.
class Sleeper {
 public:
  virtual ~Sleeper() = default;
  virtual void sleepFor(double seconds) = 0;
  // A pause that work which can be stopped takes: it ends early once `shouldStop(own)` holds.
  // Whether the whole pause passed without a stop.
  virtual bool sleepUnlessStopped(double seconds, const std::stop_token& own);
};

Clock& systemClock();
Sleeper& systemSleeper();

// Process-wide services, replaceable by tests. Installing does not transfer ownership: the
// installed object must outlive its use.
Clock& currentClock();
void installClock(Clock* clock);  // nullptr restores the system clock
Sleeper& currentSleeper();
void installSleeper(Sleeper* sleeper);

inline Date now() {
  return currentClock().now();
}

}  // namespace brevants
