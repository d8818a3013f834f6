#pragma once

#include <QApplication>

#include <cstdlib>
#include <string>
#include <vector>

#include "alerts/AlertFeedStore.h"
#include "alerts/AlertSessionCoordinator.h"
#include "alerts/AlertTestSupport.h"
#include "app/BrevantsWindow.h"
#include "marketdata/AlpacaCredentialsStore.h"
#include "servers/MarketDataServer.h"
#include "signals/Candlestick.h"
#include "storage/SymbolListStore.h"
#include "ui/BrevantsDisclaimerStore.h"

#include <gtest/gtest.h>

namespace brevants::testing {

inline ServerBar barOf(const std::string& symbol, const Candlestick& c) {
  return ServerBar{symbol, c.timestamp, c.open, c.high, c.low, c.close, c.volume};
}

// Points the process's service hosts at the server for the test's length; the hosts are read at
// every warmup and every connection.
class ScopedMarketHosts {
 public:
  explicit ScopedMarketHosts(const MarketDataServer& server) {
    ::setenv("BREVANTS_MARKET_DATA_URL", server.restURL().c_str(), 1);
    ::setenv("BREVANTS_MARKET_STREAM_URL", server.streamURL().c_str(), 1);
  }
  ~ScopedMarketHosts() {
    ::unsetenv("BREVANTS_MARKET_DATA_URL");
    ::unsetenv("BREVANTS_MARKET_STREAM_URL");
  }
};

// The shared alert feed's lists and the ids the shared coordinator has raised, set aside for one
// test and put back after it: alerts that other tests (or an earlier repetition of this one)
// raised neither show in this test's strip nor keep its own alert from being raised again, and
// none is lost to them. Made and ended while no session runs.
class SharedAlertsSetAside {
 public:
  SharedAlertsSetAside()
      : active_(feed().active.toVector()),
        history_(feed().history.get()),
        raised_(AlertSessionCoordinator::shared().engineForTesting().takeRememberedIds()) {
    feed().active.set({});
    feed().replaceHistory({});
  }
  ~SharedAlertsSetAside() {
    feed().active.set(active_);
    feed().replaceHistory(history_);
    AlertSessionCoordinator::shared().engineForTesting().restoreRememberedIds(std::move(raised_));
  }
  SharedAlertsSetAside(const SharedAlertsSetAside&) = delete;
  SharedAlertsSetAside& operator=(const SharedAlertsSetAside&) = delete;

 private:
  static AlertFeedStore& feed() { return AlertFeedStore::shared(); }
  std::vector<Brevant> active_, history_;
  AlertSignalEngine::RememberedIds raised_;
};

// Serves `symbol` falling for 199 minutes from `start` over REST and returns its 200th minute, a
// hammer, for the test to push over the stream.
inline Candlestick serveFallingSeriesEndingInHammer(MarketDataServer& server, const std::string& symbol,
                                                    Date start) {
  auto falling = fallingSeriesEndingInHammer(start, 201);
  const Candlestick hammer = falling.back();
  falling.pop_back();
  std::vector<ServerBar> bars;
  for (const auto& c : falling) bars.push_back(barOf(symbol, c));
  server.setSeries(symbol, bars);
  return hammer;
}

// The application's window, once runApplication has made it.
inline BrevantsWindow* applicationWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* window = qobject_cast<BrevantsWindow*>(widget)) return window;
  return nullptr;
}

// The watchlist, keys and accepted disclosure of a one-symbol session.
inline void prepareOneSymbolSession(const std::string& symbol) {
  SymbolListStore::shared().setSymbols({symbol});
  ASSERT_TRUE(AlpacaCredentialsStore::shared().save("test-key", "test-secret"));
  BrevantsDisclaimerStore::shared().accept();
}

}  // namespace brevants::testing
