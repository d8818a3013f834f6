/*
 * Drives the dashboard and the start-up code through process-wide shared stores, then reads the
 * outcome from the header's labels, the open sheet or the stores. Since those stores outlive a
 * single test, each test first writes the values its checks depend on. The start-up tests build no
 * window: they call the migration or the whole start routine and look at what it left behind.
 */
#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "KeptSharedStores.h"

#include "alerts/AlertSessionCoordinator.h"
#include "app/StartApplication.h"
#include "marketdata/AlpacaCredentialsStore.h"
#include "platform/Preferences.h"
#include "settings/TradingSettingsStore.h"
#include "storage/SymbolListStore.h"
#include "ui/AlpacaKeysSheet.h"
#include "ui/BrevantsDashboardView.h"
#include "ui/BrevantsHeaderBar.h"

namespace brevants {
namespace {

// The middle letter runs fastest: 0 gives SAA, 25 gives SZA, 26 gives SAB and 30 gives SEB, so the
// names in one list are all different.
std::vector<std::string> symbols(int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(std::string("S") + char('A' + i % 26) + char('A' + i / 26));
  return out;
}

TEST(Dashboard, StreamsTheFirstThirtyAndOrdersTimeframes) {
  auto& settings = TradingSettingsStore::shared();
  // Declared before the dashboard, so it is destroyed after it.
  const testing::KeptSharedStores kept;
  BrevantsDashboardView dashboard;
  // One symbol over the limit: 31 are stored and 30 streamed.
  SymbolListStore::shared().setSymbols(symbols(31));
  EXPECT_EQ(dashboard.streamedSymbols().size(), 30u);
  // An empty choice falls back to three timeframes rather than none. The chosen pair further down
  // comes back as 15m before 5m, which is text order, not order of duration.
  settings.enabledGranularities.set({});
  EXPECT_EQ(dashboard.gridTimeframes(), (std::vector<std::string>{"5m", "15m", "30m"}));
  EXPECT_EQ(dashboard.header()->countsLabel()->text(), "30 / 30 symbols · 3 timeframes · IEX");
  settings.enabledGranularities.set({"5m", "15m"});
  EXPECT_EQ(dashboard.gridTimeframes(), (std::vector<std::string>{"15m", "5m"}));
  EXPECT_EQ(dashboard.header()->countsLabel()->text(), "30 / 30 symbols · 2 timeframes · IEX");
  SymbolListStore::shared().setSymbols({});
  EXPECT_EQ(dashboard.header()->countsLabel()->text(), "0 / 30 symbols · 2 timeframes · IEX");
}

TEST(Dashboard, KeysSheetOpensOnTheStoredKeys) {
  auto& credentials = AlpacaCredentialsStore::shared();
  ASSERT_TRUE(credentials.save("STORED", "storedsecret"));
  BrevantsDashboardView dashboard;
  dashboard.show();
  dashboard.header()->keysButton()->click();
  // The null check turns a sheet that failed to open into a failed assertion instead of a crash.
  auto* sheet = dashboard.openSheet() ? dashboard.openSheet()->findChild<AlpacaKeysSheet*>() : nullptr;
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->keyIDField()->text(), "STORED");
  sheet->keyIDField()->setText("ABANDONED");
  sheet->cancelButton()->click();
  EXPECT_EQ(credentials.keyID.get(), "STORED");
  dashboard.header()->keysButton()->click();
  // Looked up again because the earlier pointer belongs to the cancelled sheet. The field must
  // show the stored key, not the abandoned text.
  sheet = dashboard.openSheet()->findChild<AlpacaKeysSheet*>();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->keyIDField()->text(), "STORED");
}

TEST(Dashboard, StartIsRefusedWithTheCoordinatorsTexts) {
  auto& session = AlertSessionCoordinator::shared();
  auto& credentials = AlpacaCredentialsStore::shared();
  const testing::KeptSharedStores kept;
  BrevantsDashboardView dashboard;
  // Each half leaves one thing missing, so the text shown can have one cause: first keys without
  // symbols, then a symbol without keys.
  ASSERT_TRUE(credentials.save("AKID", "secret"));
  SymbolListStore::shared().setSymbols({});
  dashboard.header()->sessionButton()->click();
  EXPECT_FALSE(session.isRunning.get());
  EXPECT_EQ(dashboard.header()->statusLabel()->text(), "Watchlist is empty.");
  SymbolListStore::shared().setSymbols({"AAPL"});
  ASSERT_TRUE(credentials.save("", ""));
  EXPECT_FALSE(dashboard.header()->sessionButton()->isEnabled());
  session.start();  // the coordinator refuses too, not only the disabled button
  EXPECT_EQ(dashboard.header()->statusLabel()->text(), "Add Alpaca keys to start.");
}

TEST(StartUp, WatchlistMigration) {
  auto& store = SymbolListStore::shared();
  struct Case {
    std::optional<int> version;
    int count;
    bool reset;
  };
  // The list is replaced when the version is absent or below 3, or when it holds more than 30
  // symbols: version 3 with 30 stays, with 31 it goes. A higher version such as 7 is kept as it
  // is.
  const Case cases[] = {
      {std::nullopt, 10, true}, {3, 30, false}, {3, 31, true}, {7, 12, false}, {2, 5, true}};
  for (const auto& c : cases) {
    preferences().set("brevantsWatchlistVersion",
                      c.version ? std::optional<PlistValue>(*c.version) : std::nullopt);
    store.setSymbols(symbols(c.count));
    migrateWatchlist();
    EXPECT_EQ(store.symbols.get() == defaultWatchlistSymbols(), c.reset) << c.count;
    // The fallback 0 is never used, as both rows that keep their list carry a version.
    EXPECT_EQ(preferences().integer("brevantsWatchlistVersion"), c.reset ? 3 : c.version.value_or(0));
  }
}

}  // namespace
}  // namespace brevants

#include "alerts/ProductAnalytics.h"
#include "marketdata/CandleProvider.h"
#include "storage/ProductIdentity.h"
#include "storage/TestModeStore.h"
#include "trading/OrderExecutor.h"

namespace brevants {
namespace {

TEST(StartUp, InstallsTheProductHooksAndNames) {
  // Test mode is switched on and the key provider emptied first, so the checks below show what the
  // start routine itself changed.
  TestModeStore::shared().isEnabled.set(true);
  setAlpacaKeyProvider({});
  startApplication();
  EXPECT_EQ(productName(), "Brevants");
  EXPECT_EQ(appFolderName(), "Brevants");
  EXPECT_EQ(accountMode(), "Alpaca IEX (websocket alerts)");
  EXPECT_NE(std::dynamic_pointer_cast<UnavailableCandleProvider>(candleProviderFactory()("AAPL", "5m")),
            nullptr);
  EXPECT_EQ(orderExecutorFactory()("AAPL", "5m"), nullptr);
  EXPECT_FALSE(TestModeStore::shared().isEnabled.get());
  // Saved after start-up, so the provider has to deliver keys that did not exist when it was
  // installed.
  ASSERT_TRUE(AlpacaCredentialsStore::shared().save("KEY", "SECRET"));
  auto keys = alpacaKeyProvider();
  ASSERT_TRUE(keys);
  EXPECT_EQ(keys->keyID, "KEY");
}

}  // namespace
}  // namespace brevants
