/*
 * Builds the alerts, card snapshots, candles and throwaway feeds that card tests start from.
 * Fields a test does not pass in get fixed values, so results depend on the arguments alone. Only
 * the feeds share state: one folder per process and a counter that gives each feed its own
 * subfolder.
 */
#pragma once

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "alerts/AlertCardSnapshot.h"
#include "alerts/AlertFeedStore.h"
#include "alerts/Brevant.h"
#include "support/TestEnvironment.h"

namespace brevants::cardtests {

inline Brevant makeAlert(std::string symbol, std::string granularity, Brevant::Side side, Pattern pattern,
                         double price, Date candleTime, Date createdAt, std::string id = {}) {
  Brevant a;
  a.symbol = std::move(symbol);
  a.granularity = std::move(granularity);
  a.side = side;
  a.pattern = pattern;
  a.price = price;
  a.rsi = 23.4;
  a.candleTime = candleTime;
  a.createdAt = createdAt;
  a.dismissAt = createdAt.adding(300);
  // Reads the alert's own fields because the parameters were moved from above. Price and createdAt
  // take no part in a derived id.
  a.id = id.empty() ? alertId(a.symbol, a.granularity, pattern, side, candleTime) : id;
  return a;
}

inline AlertCardSnapshot makeSnapshot(std::string symbol, std::string granularity, double price,
                                      int64_t revision) {
  AlertCardSnapshot s;
  s.symbol = std::move(symbol);
  s.granularity = std::move(granularity);
  s.minuteCount = 300;
  s.tfCount = 60;
  s.lastPrice = price;
  s.indicators = {42.0, 30.0, 35.0};
  s.revision = revision;
  return s;
}

inline Candlestick makeCandle(double open, double high, double low, double close, Date time) {
  return Candlestick(open, high, low, close, time, 1000);
}

// A private feed whose history file does not exist yet, with no delivery. The files of every feed
// this process made are removed when it ends (a forked child leaves them to its parent).
inline std::unique_ptr<AlertFeedStore> makeFeed() {
  struct Folder {
    pid_t owner = ::getpid();
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("brevants-card-tests-" + std::to_string(::getpid()));
    ~Folder() {
      // With an error code, a failed removal cannot throw out of the destructor and end the
      // process.
      std::error_code ec;
      if (::getpid() == owner) std::filesystem::remove_all(path, ec);
    }
  };
  static Folder folder;
  static int serial = 0;
  AlertFeedStore::Environment environment;
  // The counter rises first, so the first feed's file is 1/AlertHistory.json; nothing here creates
  // that subfolder.
  environment.historyFile = folder.path / std::to_string(++serial) / "AlertHistory.json";
  return std::make_unique<AlertFeedStore>(std::move(environment));
}

}  // namespace brevants::cardtests
