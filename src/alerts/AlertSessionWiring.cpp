// The shared alert session and the settings it reads, wired to the process's stores.
#include "alerts/AlertSessionCoordinator.h"
#include "alerts/AlertSettings.h"
#include "marketdata/AlpacaCredentialsStore.h"
#include "marketdata/AlpacaWarmup.h"
#include "marketdata/AlpacaWebSocketClient.h"
#include "settings/TradingSettingsStore.h"
#include "storage/SymbolListStore.h"
#include "trading/bots/LiveSessionStore.h"

namespace brevants {

namespace {

// Every read goes to the store's thread-safe mirror, so the series queue sees whole values.
class TradingSettingsAlertSettings final : public AlertSettings {
 public:
  explicit TradingSettingsAlertSettings(TradingSettingsStore& store) : store_(store) {}

  std::set<int64_t> enabledPatterns() const override { return store_.enabledPatterns.get(); }
  bool allowShorts() const override { return store_.allowShorts.get(); }
  IndicatorGateOffsets gateOffsets() const override {
    return {store_.rsiUpOffset.get(), store_.rsiDownOffset.get(), store_.stoUpOffset.get(),
            store_.stoDownOffset.get()};
  }
  bool volumeFilterEnabled() const override { return store_.volumeFilterEnabled.get(); }
  double volumeMultiplier() const override { return store_.volumeMultiplier.get(); }
  std::vector<std::string> orderedEnabledGranularities() const override {
    return store_.orderedEnabledGranularities();
  }

 private:
  TradingSettingsStore& store_;
};

}  // namespace

AlertSettings& AlertSettings::tradingSettings() {
  static auto* settings = new TradingSettingsAlertSettings(TradingSettingsStore::shared());
  return *settings;
}

AlertSessionCoordinator& AlertSessionCoordinator::shared() {
  static auto* coordinator = new AlertSessionCoordinator(Environment{
      [] { return SymbolListStore::shared().symbols.get(); },
      [] { return AlpacaCredentialsStore::shared().hasKeys(); },
      [](const std::vector<std::string>& symbols, const std::vector<std::string>& granularities) {
        LiveSessionStore::shared().start(symbols, granularities, false);
      },
      [] { LiveSessionStore::shared().stop(); },
      [](const std::vector<std::string>& symbols, double days, AlpacaWarmup::Completion completion) {
        AlpacaWarmup::loadRecentBars(symbols, days, std::move(completion));
      },
      StreamPort::of(AlpacaWebSocketClient::shared()),
      &AlertFeedStore::shared(),
      &AlertCardSnapshotStore::shared(),
      &AlertSettings::tradingSettings(),
  });
  return *coordinator;
}

}  // namespace brevants
