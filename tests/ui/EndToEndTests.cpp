// The whole application against the loopback market-data server: the window, the header's session
// button, the REST warmup, the IEX-style stream, the signal engine and the active-alerts strip.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include <cstdlib>

#include "EndToEndSupport.h"
#include "alerts/AlertFeedStore.h"
#include "alerts/AlertSessionCoordinator.h"
#include "alerts/AlertTestSupport.h"
#include "app/BrevantsWindow.h"
#include "marketdata/AlpacaCredentialsStore.h"
#include "platform/Calendar.h"
#include "servers/MarketDataServer.h"
#include "settings/TradingSettingsStore.h"
#include "storage/SymbolListStore.h"
#include "support/FakeHttpClient.h"
#include "support/FakeSoundPlayer.h"
#include "support/FakeSpeechSynthesizer.h"
#include "support/TestEnvironment.h"
#include "ui/BrevantsActiveStrip.h"
#include "ui/BrevantsDashboardView.h"
#include "ui/BrevantsDisclaimerStore.h"
#include "ui/BrevantsHeaderBar.h"

namespace brevants {
namespace {

using testing::barOf;
using testing::MarketDataServer;
using testing::ScopedMarketHosts;
using testing::ServerBar;
using testing::testMainQueue;

const Date kNow = Date::fromEpoch(1767628800.0);  // 2026-01-05 16:00 UTC
// 200 minutes are 12,000 seconds, so the series starts at 12:40 UTC and its 200th minute, 15:59 to
// 16:00, ends exactly at kNow.
const Date kSeriesStart = kNow.adding(-200 * 60.0);

// Searches the chip's children at every depth, so the result doesn't depend on how the labels are
// nested; empty labels are left out.
QStringList labelTexts(QWidget* chip) {
  QStringList texts;
  for (auto* label : chip->findChildren<QLabel*>())
    if (!label->text().isEmpty()) texts << label->text();
  return texts;
}

TEST(EndToEnd, AStreamedHammerShowsAsAChipInTheRunningDashboard) {
  TimeZone::installLocal("UTC");
  testMainQueue().setNow(kNow);
  testing::RecordingSleeper sleeper;
  testing::ScopedSleeper sleeperScope{sleeper};
  testing::ScopedFakeSpeech speech;
  testing::ScopedFakeSound sound;
  // Declared before the window, so it is destroyed after it: the earlier alerts come back only
  // once this test's window is gone.
  testing::SharedAlertsSetAside alertsSetAside;

  // AAPL falls for 199 minutes over REST; its 200th minute comes over the stream as a hammer.
  MarketDataServer server;
  server.start();
  // The URLs are copied into the environment here, so the server is started first and the session
  // is started only afterwards.
  ScopedMarketHosts hosts(server);
  const Candlestick hammer = testing::serveFallingSeriesEndingInHammer(server, "AAPL", kSeriesStart);

  auto& settings = TradingSettingsStore::shared();
  // The tuple holds copies, not references, so the set calls below can't change what is put back
  // at the end.
  const auto saved = std::tuple(settings.enabledPatterns.get(), settings.enabledGranularities.get(),
                                settings.allowShorts.get(), settings.volumeFilterEnabled.get());
  settings.enabledPatterns.set({rawValue(Pattern::hammer)});
  settings.enabledGranularities.set({"1m"});
  settings.allowShorts.set(false);
  settings.volumeFilterEnabled.set(false);
  const auto savedSymbols = SymbolListStore::shared().symbols.get();
  // Comes after the old symbols are read, since it replaces them, and before the window is built,
  // which must open on the dashboard with its start button enabled.
  testing::prepareOneSymbolSession("AAPL");

  BrevantsWindow window(BrevantsDisclaimerStore::shared());
  window.show();
  auto* dashboard = qobject_cast<BrevantsDashboardView*>(window.rootView());
  ASSERT_NE(dashboard, nullptr);
  QPushButton* session = dashboard->header()->sessionButton();
  ASSERT_TRUE(session->isEnabled());
  EXPECT_EQ(session->text(), "Start alerts");
  session->click();

  auto& coordinator = AlertSessionCoordinator::shared();
  // Waits for both sides: the server must have confirmed the subscription and the coordinator must
  // report itself live before a bar is pushed.
  const bool live = testMainQueue().pumpUntil(
      [&] {
        return server.subscriptionsConfirmed() >= 1 && coordinator.statusLine.get().starts_with("Live");
      },
      60, true);
  ASSERT_TRUE(live) << coordinator.statusLine.get();
  // No chip may exist yet; this ties the one found later to the streamed bar rather than to the
  // warmup series.
  EXPECT_TRUE(dashboard->strip()->chips().isEmpty());
  EXPECT_EQ(server.lastSubscribedSymbols(), std::vector<std::string>{"AAPL"});

  server.pushBar(barOf("AAPL", hammer));
  const bool shown =
      testMainQueue().pumpUntil([&] { return !dashboard->strip()->chips().isEmpty(); }, 60, true);
  ASSERT_TRUE(shown) << coordinator.statusLine.get();
  const auto chips = dashboard->strip()->chips();
  ASSERT_EQ(chips.size(), 1);
  const QStringList texts = labelTexts(chips.front());
  // The list's contains matches a label's whole text, not a part of it.
  EXPECT_TRUE(texts.contains("AAPL 1m")) << texts.join("|").toStdString();
  EXPECT_TRUE(texts.contains("LONG")) << texts.join("|").toStdString();
  EXPECT_FALSE(texts.contains("SHORT"));
  // Asserted rather than expected, because front() on an empty list is undefined.
  ASSERT_EQ(AlertFeedStore::shared().active.get().size(), 1u);
  EXPECT_EQ(AlertFeedStore::shared().active.get().front().pattern, Pattern::hammer);

  EXPECT_EQ(session->text(), "Stop");
  session->click();
  EXPECT_FALSE(coordinator.isRunning.get());
  // The running flag drops within the click, but the stream closes later, so the queue is pumped
  // until the server counts no open session.
  EXPECT_TRUE(testMainQueue().pumpUntil([&] { return server.openStreamSessions() == 0; }, 30, true));
  // The series queue is drained before the main queue runs, so that anything it posts there is
  // handled before the final status is read.
  coordinator.drainSeriesQueue();
  testMainQueue().runDue();
  EXPECT_EQ(coordinator.statusLine.get(), "Stopped · triage log saved");
  EXPECT_EQ(session->text(), "Start alerts");

  SymbolListStore::shared().setSymbols(savedSymbols);
  // The indexes follow the order in which the tuple was filled: patterns, granularities, shorts,
  // volume filter.
  settings.enabledPatterns.set(std::get<0>(saved));
  settings.enabledGranularities.set(std::get<1>(saved));
  settings.allowShorts.set(std::get<2>(saved));
  settings.volumeFilterEnabled.set(std::get<3>(saved));
  TimeZone::installLocal(std::nullopt);
}

}  // namespace
}  // namespace brevants
