#include "storage/TestModeStore.h"

namespace brevants {

TestModeStore& TestModeStore::shared() {
  static auto* store = new TestModeStore;
  return *store;
}

}  // namespace brevants
