// The shared alert session and the settings it reads, wired to the process's stores.
#include <atomic>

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

namespace {
// The process-wide session once made: the end of the process asks without making it.
std::atomic<AlertSessionCoordinator*> madeShared{nullptr};
}  // namespace

bool AlertSessionCoordinator::endSharedForQuit(std::chrono::steady_clock::time_point deadline) {
  AlertSessionCoordinator* session = madeShared.load();
  if (!session) return true;
  const bool wasRunning = session->isRunning.get();
  const bool ended = session->endForQuit(deadline);
  if (!wasRunning) return ended;
  // The stop has handed the stream its close; the connection ends within its close grace.
  const bool closed = AlpacaWebSocketClient::shared().drainQueuesUntil(deadline);
  return ended && closed;
}

AlertSessionCoordinator& AlertSessionCoordinator::shared() {
  static auto* coordinator = [] {
    auto* made = new AlertSessionCoordinator(Environment{
        [] { return SymbolListStore::shared().symbols.get(); },
        [] { return AlpacaCredentialsStore::shared().hasKeys(); },
        [](const std::vector<std::string>& symbols, const std::vector<std::string>& granularities) {
          LiveSessionStore::shared().start(symbols, granularities, false);
        },
        [] { LiveSessionStore::shared().stop(); },
        [](const std::vector<std::string>& symbols, double days, AlpacaWarmup::Completion completion,
           std::stop_token stop) {
          AlpacaWarmup::loadRecentBars(symbols, days, std::move(completion), std::move(stop));
        },
        StreamPort::of(AlpacaWebSocketClient::shared()),
        &AlertFeedStore::shared(),
        &AlertCardSnapshotStore::shared(),
        &AlertSettings::tradingSettings(),
    });
    madeShared.store(made);
    return made;
  }();
  return *coordinator;
}

}  // namespace brevants
