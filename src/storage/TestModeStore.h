#pragma once

#include <atomic>

#include "platform/Published.h"

namespace brevants {

// The in-memory test-mode switch: off at start, never persisted. Main thread.
class TestModeStore {
 public:
  static TestModeStore& shared();
  TestModeStore();

  Published<bool> isEnabled{false};

  // The switch for readers on other threads (the live error alerts are reported from the card
  // bots' loops); follows every assignment of `isEnabled`.
  bool isEnabledFromAnyThread() const { return enabledMirror_.load(); }

 private:
  std::atomic<bool> enabledMirror_{false};
  Subscription mirror_;
};

}  // namespace brevants
