#pragma once

#include <string>
#include <vector>

#include "alerts/AlertFeedStore.h"
#include "alerts/Brevant.h"
#include "settings/TradingSettingsStore.h"
#include "storage/SymbolListStore.h"

namespace brevants::testing {

// What the window shows from the process-wide stores, put back as it was when this goes: a test
// that fills the watchlist, enables timeframes or raises alerts leaves the next one the same start.
class KeptSharedStores {
 public:
  KeptSharedStores()
      : symbols_(SymbolListStore::shared().symbols.get()),
        granularities_(TradingSettingsStore::shared().enabledGranularities.get()),
        active_(AlertFeedStore::shared().active.toVector()),
        history_(AlertFeedStore::shared().history.get()) {}
  ~KeptSharedStores() {
    SymbolListStore::shared().setSymbols(symbols_);
    TradingSettingsStore::shared().enabledGranularities.set(granularities_);
    AlertFeedStore::shared().active.set(active_);
    AlertFeedStore::shared().replaceHistory(history_);
  }
  KeptSharedStores(const KeptSharedStores&) = delete;
  KeptSharedStores& operator=(const KeptSharedStores&) = delete;

 private:
  std::vector<std::string> symbols_;
  GranularitySet granularities_;
  std::vector<Brevant> active_;
  std::vector<Brevant> history_;
};

}  // namespace brevants::testing
