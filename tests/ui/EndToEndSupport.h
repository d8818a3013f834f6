#pragma once

#include <cstdlib>
#include <string>

#include "servers/MarketDataServer.h"
#include "signals/Candlestick.h"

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

}  // namespace brevants::testing
