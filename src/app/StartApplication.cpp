#include "app/StartApplication.h"

#include "alerts/AppFlavor.h"
#include "alerts/DeviceNotifier.h"
#include "alerts/PhoneAlertsStore.h"
#include "alerts/ProductAnalytics.h"
#include "backtest/BacktestReturnMetrics.h"
#include "backtest/runlog/BacktestRunLog.h"
#include "marketdata/AlpacaCredentialsStore.h"
#include "marketdata/CandleProvider.h"
#include "marketdata/SplitWatch.h"
#include "platform/Preferences.h"
#include "settings/TradingSettingsStore.h"
#include "storage/ProductIdentity.h"
#include "storage/SecretsVault.h"
#include "storage/SymbolListStore.h"
#include "storage/TestModeStore.h"
#include "storage/UserDefaultsManager.h"
#include "trading/OrderExecutor.h"
#include "trading/SessionActivityStore.h"
#include "trading/TradeFlowOutlets.h"
#include "trading/bots/BotStarter.h"
#include "trading/bots/LiveSessionStore.h"

namespace brevants {

namespace {
constexpr const char* kWatchlistVersionKey = "brevantsWatchlistVersion";
constexpr size_t kMaxWatchlistSymbols = 30;
// What the backtest engine reaches above itself: the account mode and analytics for its run logs,
// the activity store's session reset, and the phone relay, which only the backtesting product uses.
void installBacktestHooks() {
  installRunLogHooks({accountMode, [](const BacktestRunLogPayload& payload) {
                        ProductAnalytics::shared().trackBacktestRunCompleted(payload);
                      }});
  installBacktestActivityHooks();
  // A run log that a crash cut short is put right (its report rebuilt, its temporaries swept).
  BacktestRunLogWriter::shared().tidyRunLogsFolder();
  installBacktestRelaySender([](const std::string& text) {
    if (currentAppFlavor() == AppFlavor::backtester) PhoneAlertsStore::shared().send(text, false);
  });
}

}  // namespace

void setApplicationNames() {
  setProductName("Brevants");
  setAppFolderName("Brevants");
}

void migrateWatchlist() {
  auto& store = SymbolListStore::shared();
  const int64_t version = preferences().integer(kWatchlistVersionKey);
  if (version < kWatchlistVersion || store.symbols.get().size() > kMaxWatchlistSymbols) {
    store.setSymbols(defaultWatchlistSymbols());
    // Written straight to this computer's preferences: the version is not synced.
    preferences().set(kWatchlistVersionKey, PlistValue(kWatchlistVersion));
  }
}

void startApplication() {
  loadVault();  // takes the vault lock itself; also imports older keychain items once
  DeviceNotifier::shared();
  candleProviderFactory() = makeUnavailableCandleProvider;
  orderExecutorFactory() = makeNoOrderExecutor;
  // The trade managers reach their card bots, the phone relay and the live session through hooks.
  installCardBotLinkLookup();
  installTradeFlowHooks({[](const std::string& text) { PhoneAlertsStore::shared().send(text, false); },
                         [] { runOnMain([] { LiveSessionStore::shared().refreshTotals(); }); }});
  setAppFolderName("Brevants");
  setProductName("Brevants");
  setAccountMode("Alpaca IEX (websocket alerts)");
  UserDefaultsManager::shared().mergeFromCloud();
  SymbolListStore::shared().reloadFromDefaults();
  migrateWatchlist();
  TradingSettingsStore::shared().reloadFromDefaults();
  // Made here, on the main thread, so a replay on a worker never makes it and the live file starts
  // loading on the store's queue (and the old backtest file goes) at launch.
  SessionActivityStore::shared();
  installBacktestHooks();
  ProductAnalytics::shared().trackAppLaunched();
  setAlpacaKeyProvider(provideAlpacaKeys);
  SplitWatch::shared().start();
  TestModeStore::shared().isEnabled.set(false);
}

}  // namespace brevants
