#pragma once

#include "platform/Published.h"

namespace brevants {

// The in-memory test-mode switch: off at start, never persisted. Main thread.
class TestModeStore {
 public:
  static TestModeStore& shared();
  Published<bool> isEnabled{false};
};

}  // namespace brevants
