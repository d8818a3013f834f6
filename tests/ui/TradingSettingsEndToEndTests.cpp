// The settings sheet drives the alert session: patterns and timeframes chosen in the sheet and
// saved are exactly the cards a session then evaluates, against the loopback market.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QPushButton>

#include "EndToEndSupport.h"
#include "alerts/AlertFeedStore.h"
#include "alerts/AlertSessionCoordinator.h"
#include "alerts/AlertTestSupport.h"
#include "app/BrevantsWindow.h"
#include "marketdata/AlpacaCredentialsStore.h"
#include "platform/Calendar.h"
#include "settings/TradingSettingsStore.h"
#include "storage/SymbolListStore.h"
#include "support/FakeHttpClient.h"
#include "support/FakeSoundPlayer.h"
#include "support/FakeSpeechSynthesizer.h"
#include "support/TestEnvironment.h"
#include "trading/bots/LiveSessionStore.h"
#include "ui/BrevantsDashboardView.h"
#include "ui/BrevantsDisclaimerStore.h"
#include "ui/BrevantsHeaderBar.h"
#include "ui/patterns/PatternGuideView.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/TradingSettingsSheet.h"

namespace brevants::testing {
namespace {

// A day after the other end-to-end test, so its hammer is a new candle to a session that already
// fired on that one.
const Date kNow = Date::fromEpoch(1767628800.0 + 86400);  // 2026-01-06 16:00 UTC

TEST(TradingSettingsEndToEnd, SavedPatternsAndTimeframesAreWhatTheSessionEvaluates) {
  TimeZone::installLocal("UTC");
  testMainQueue().setNow(kNow);
  RecordingSleeper sleeper;
  ScopedSleeper sleeperScope{sleeper};
  ScopedFakeSpeech speech;
  ScopedFakeSound sound;
  SharedAlertsSetAside alertsSetAside;

  // AAPL falls for 199 minutes over REST; its 200th minute comes over the stream as a hammer.
  MarketDataServer server;
  server.start();
  ScopedMarketHosts hosts(server);
  const Candlestick hammer = serveFallingSeriesEndingInHammer(server, "AAPL", kNow.adding(-200 * 60.0));

  // Before the sheet: the pro patterns on 15m and 5m, which would never see this hammer.
  auto& settings = TradingSettingsStore::shared();
  const auto saved = settings.snapshot();
  auto start = saved;
  start.enabledPatterns = TradingSettingsStore::proPatternIDs();
  start.enabledGranularities = {"15m", "5m"};
  start.allowShorts = false;
  start.volumeFilterEnabled = false;
  settings.apply(start);
  settings.persistAll();
  const auto savedSymbols = SymbolListStore::shared().symbols.get();
  prepareOneSymbolSession("AAPL");

  BrevantsWindow window(BrevantsDisclaimerStore::shared());
  window.show();
  auto* dashboard = qobject_cast<BrevantsDashboardView*>(window.rootView());
  ASSERT_NE(dashboard, nullptr);
  dashboard->header()->settingsButton()->click();
  QPointer<QDialog> dialog = dashboard->openSheet();
  auto* sheet = dialog ? dialog->findChild<TradingSettingsSheet*>() : nullptr;
  ASSERT_NE(sheet, nullptr);

  // Universe: 1m on, 15m and 5m off.
  for (const char* chip : {"chip:1m", "chip:15m", "chip:5m"}) sheet->findChild<QPushButton*>(chip)->click();
  // Patterns: the traditional set, then every traditional pattern but the hammer off.
  sheet->tabPicker()->segment(1)->click();
  sheet->patternGuide()->presetButtons()[1]->click();  // "Traditional"
  QApplication::processEvents();
  for (Pattern p : {Pattern::engulfing, Pattern::morningStar, Pattern::harami, Pattern::piercingLine,
                    Pattern::threeSoldiers}) {
    sheet->patternGuide()->card(p)->toggle()->click();
    QApplication::processEvents();  // the guide redraws after each switch
  }
  EXPECT_EQ(settings.enabledPatterns.get(), PatternIdSet{rawValue(Pattern::hammer)});
  sheet->saveButton()->click();
  QApplication::processEvents();
  EXPECT_TRUE(!dialog || !dialog->isVisible());
  EXPECT_EQ(preferences().integerList("trading_enabledPatterns"),
            std::vector<int64_t>{rawValue(Pattern::hammer)});
  EXPECT_EQ(dashboard->gridTimeframes(), std::vector<std::string>{"1m"});

  QPushButton* session = dashboard->header()->sessionButton();
  session->click();
  auto& coordinator = AlertSessionCoordinator::shared();
  ASSERT_TRUE(testMainQueue().pumpUntil(
      [&] {
        return server.subscriptionsConfirmed() >= 1 && coordinator.statusLine.get().starts_with("Live");
      },
      60, true))
      << coordinator.statusLine.get();
  // The session registered exactly the new cards.
  EXPECT_EQ(LiveSessionStore::shared().symbols(), std::vector<std::string>{"AAPL"});
  EXPECT_EQ(LiveSessionStore::shared().granularities(), std::vector<std::string>{"1m"});

  server.pushBar(barOf("AAPL", hammer));
  ASSERT_TRUE(
      testMainQueue().pumpUntil([&] { return !AlertFeedStore::shared().active.get().empty(); }, 60, true))
      << coordinator.statusLine.get();
  const auto active = AlertFeedStore::shared().active.toVector();
  ASSERT_EQ(active.size(), 1u);
  EXPECT_EQ(active.front().pattern, Pattern::hammer);
  EXPECT_EQ(active.front().granularity, "1m");

  session->click();
  EXPECT_TRUE(testMainQueue().pumpUntil([&] { return server.openStreamSessions() == 0; }, 30, true));
  coordinator.drainSeriesQueue();
  testMainQueue().runDue();
  AlertFeedStore::shared().active.set({});

  SymbolListStore::shared().setSymbols(savedSymbols);
  settings.apply(saved);
  settings.persistAll();
  TimeZone::installLocal(std::nullopt);
}

}  // namespace
}  // namespace brevants::testing
