#pragma once

#include <cstdlib>
#include <string>

#include "alerts/AlertTestSupport.h"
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

// The watchlist, keys and accepted disclosure of a one-symbol session.
inline void prepareOneSymbolSession(const std::string& symbol) {
  SymbolListStore::shared().setSymbols({symbol});
  ASSERT_TRUE(AlpacaCredentialsStore::shared().save("test-key", "test-secret"));
  BrevantsDisclaimerStore::shared().accept();
}

}  // namespace brevants::testing
