// The process-wide stores that fix their folder when first used (the split watch, the candle
// cache) are made before the first test, in the program's own home: made in a test's home, they
// would write into it after it is gone, and so leave a folder behind.
#include <gtest/gtest.h>

#include "marketdata/HistoricalCandleCache.h"
#include "marketdata/SplitWatch.h"

namespace brevants::testing {
namespace {

class SharedStoreFolders final : public ::testing::Environment {
 public:
  void SetUp() override {
    SplitWatch::shared();
    HistoricalCandleCache::shared();
  }
};

[[maybe_unused]] const auto* const kSharedStoreFolders =
    ::testing::AddGlobalTestEnvironment(new SharedStoreFolders);

}  // namespace
}  // namespace brevants::testing
