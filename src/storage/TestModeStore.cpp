/*
 * Mirrors each assignment of the main-thread switch into an atomic that other threads can read.
 */
#include "storage/TestModeStore.h"

namespace brevants {

TestModeStore& TestModeStore::shared() {
  static auto* store = new TestModeStore;
  return *store;
}

TestModeStore::TestModeStore()
    : mirror_(isEnabled.subscribe([this](bool on) { enabledMirror_.store(on); })) {}

}  // namespace brevants
