// The process-wide stores that a run log's sources read fix their folder when first made: made in
// a test's home, they would write into it after it is gone. They are made before the first test,
// in the program's own home.
#include <gtest/gtest.h>

#include "backtest/BacktestPositionRegistry.h"
#include "settings/TradingSettingsStore.h"
#include "storage/SymbolListStore.h"
#include "trading/SessionActivityStore.h"

namespace brevants::testing {
namespace {

class SharedStoreFolders final : public ::testing::Environment {
 public:
  void SetUp() override {
    SessionActivityStore::shared();
    TradingSettingsStore::shared();
    SymbolListStore::shared();
    BacktestPositionRegistry::shared();
  }
};

[[maybe_unused]] const auto* const kSharedStoreFolders =
    ::testing::AddGlobalTestEnvironment(new SharedStoreFolders);

}  // namespace
}  // namespace brevants::testing
