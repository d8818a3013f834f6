#pragma once

#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Console.h"
#include "settings/TradingSettingsSnapshot.h"
#include "settings/TradingSettingsStore.h"
#include "signals/Pattern.h"
#include "storage/ProductIdentity.h"
#include "support/FakeCardBotLink.h"
#include "support/FakeSoundPlayer.h"
#include "support/FakeSpeechSynthesizer.h"
#include "support/InMemoryPreferences.h"
#include "support/ScopedCapitalReservations.h"
#include "support/TestEnvironment.h"
#include "trading/CardBacktestReplay.h"
#include "trading/LiveErrorAlertCenter.h"
#include "trading/LiveSessionState.h"
#include "trading/OrderAuditLog.h"
#include "trading/SessionActivityStore.h"
#include "trading/TradeFlowFixtures.h"
#include "trading/TradeManager.h"
#include "trading/TradingStatsSetAside.h"

namespace brevants::testing {

// The trading settings of the flow tests: bracket exits at 32 / 13 (long) and 16 / 8 (short)
// average bodies, $1,000 a trade, no scale-in, no capital limit, no volume filter, trading hours
// 9:30–15:45. Each test changes what it needs; the store's values come back afterwards.
inline TradingSettingsSnapshot flowSettings() {
  TradingSettingsSnapshot s = TradingSettingsSnapshot::preset(MinimumHold::off, 100000);
  s.capitalLimitEnabled = false;
  s.volumeFilterEnabled = false;
  s.scaleInStepPercent = 0;
  s.minimumHoldAllowsTakeProfit = false;
  return s;
}

// The order audit records of the day, oldest first, once the queued ones are written.
inline std::vector<nlohmann::json> orderAuditRecords() {
  liveAuditQueue().sync([] {});
  std::vector<nlohmann::json> records;
  std::ifstream in(orderAuditFileURL(now()));
  for (std::string line; std::getline(in, line);) records.push_back(nlohmann::json::parse(line));
  return records;
}

// Another card's backtest replays on its own thread while this value lives. `onReplayThread` runs
// there, inside the replay, before the value is handed back.
class AnotherCardReplaying {
 public:
  explicit AnotherCardReplaying(std::function<void()> onReplayThread = {})
      : thread_([this, onReplayThread = std::move(onReplayThread)] {
          CardBacktestReplayScope replaying;
          if (onReplayThread) onReplayThread();
          started_.set_value();
          mayEnd_.get_future().wait();
        }) {
    started_.get_future().wait();
  }
  ~AnotherCardReplaying() {
    mayEnd_.set_value();
    thread_.join();
  }
  AnotherCardReplaying(const AnotherCardReplaying&) = delete;
  AnotherCardReplaying& operator=(const AnotherCardReplaying&) = delete;

 private:
  std::promise<void> started_;
  std::promise<void> mayEnd_;
  std::thread thread_;
};

// Live error alerts are raised only while the live session runs; they are cleared afterwards.
struct LiveAlertsOn {
  LiveAlertsOn() { setLiveSessionActive(true); }
  ~LiveAlertsOn() {
    LiveErrorAlertCenter::shared().dismissAll();
    setLiveSessionActive(false);
  }
  LiveAlertsOn(const LiveAlertsOn&) = delete;
  LiveAlertsOn& operator=(const LiveAlertsOn&) = delete;
};

class TradeFlowTest : public ::testing::Test {
 public:
  void SetUp() override {
    // Live decisions are judged at "now": Monday 2026-01-05 11:00 New York, the market open.
    testMainQueue().setNow(Date::fromEpoch(1767628800.0));
    saved_ = TradingSettingsStore::shared().snapshot();
    TradingSettingsStore::shared().apply(flowSettings());
  }
  void TearDown() override {
    testMainQueue().runDue();
    // The audit records and the activity save of this test are written into its own home before
    // that home goes, not by a later test's clock into a deleted one.
    liveAuditQueue().sync([] {});
    SessionActivityStore::shared().finishPendingSave();
    TradingSettingsStore::shared().apply(saved_);
    if (backtestEdition_) setProductName(*backtestEdition_);
  }

  TradingSettingsSnapshot settings() const { return TradingSettingsStore::shared().snapshot(); }
  void change(const std::function<void(TradingSettingsSnapshot&)>& edit) {
    auto s = settings();
    edit(s);
    TradingSettingsStore::shared().apply(s);
  }
  // Runs as the backtesting edition (the options hold needs it) until the test ends.
  void useBacktestEdition() {
    if (!backtestEdition_) backtestEdition_ = productName();
    setProductName("Ostrel");
  }

  // A trade manager of AAPL 5m in backtest mode, as a card backtest sets one up.
  std::unique_ptr<TradeManager> backtestManager(Pattern pattern = Pattern::five) {
    auto manager = std::make_unique<TradeManager>("AAPL", "5m", pattern, 13.0, 13.0);
    manager->enterBacktestMode();
    manager->backtestCardId = "AAPL_5m";
    manager->tradeDateLedger = std::make_shared<TradeDateLedger>();
    return manager;
  }
  std::unique_ptr<TradeManager> liveManager(Pattern pattern = Pattern::five) {
    return std::make_unique<TradeManager>("AAPL", "5m", pattern, 13.0, 13.0);
  }

  // The backtest activity events recorded so far (they reach the store on the main queue).
  std::vector<TradeActivityEvent> backtestEvents() {
    testMainQueue().runDue();
    return SessionActivityStore::shared().backtestEvents.get();
  }

  // Made first, so that it puts the shared reservations back last.
  ScopedCapitalReservations reservations;
  // Live positions persist in the preferences and the order audit in the home: each test gets its
  // own, so a position one test (or an earlier repetition) left behind is not restored here.
  TempHome home;
  ScopedPreferences prefs;
  // Closed trades add to the card's process-wide totals.
  TradingStatsSetAside statsSetAside;
  // The trade voice and chimes of live entries and closes go to fakes.
  ScopedFakeSpeech speech;
  ScopedFakeSound sound;
  FakeCardBotLink bot;
  ScopedCardBotLink link{bot};
  ConsoleCapture console;

 private:
  TradingSettingsSnapshot saved_;
  std::optional<std::string> backtestEdition_;
};

}  // namespace brevants::testing
