#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "marketdata/AlpacaCredentialsStore.h"
#include "platform/Date.h"
#include "platform/MainQueue.h"
#include "platform/Published.h"
#include "platform/SerialQueue.h"

namespace brevants {

class HttpClient;
class Preferences;
class Sleeper;

struct StockSplit {
  std::string symbol;  // upper case
  std::string exDate;  // "yyyy-MM-dd", a New York date
  double oldRate = 1;
  double newRate = 1;

  bool isReverse() const { return oldRate > newRate; }
  auto operator<=>(const StockSplit&) const = default;
  bool operator==(const StockSplit&) const = default;
};

// "4-for-1", "1-for-10", "1.50-for-1"
std::string splitRatioText(double oldRate, double newRate);

using SplitCalendar = std::map<std::string, std::vector<StockSplit>>;

// The stock splits of the watchlist symbols from Alpaca's corporate actions, kept in
// "SplitCache/splits.json" and refreshed every six hours.
class SplitWatch {
 public:
  struct FetchError {
    enum class Kind { http, invalidResponse, transport } kind = Kind::invalidResponse;
    long status = 0;
    std::string body;  // the reply body (http) or the transport's own description
    std::string description() const;
  };
  using FetchResult = std::expected<std::vector<StockSplit>, FetchError>;

  struct Collaborators {
    std::function<std::vector<std::string>()> watchlist;  // main thread
    std::function<std::optional<AlpacaKeys>()> keys;      // main thread: the key provider hook
    std::filesystem::path cacheFile;
    HttpClient* http = nullptr;          // nullptr: the process-wide client
    Sleeper* sleeper = nullptr;          // nullptr: the process-wide sleeper
    Preferences* preferences = nullptr;  // nullptr: the process-wide preferences
    std::string baseURL;                 // empty: the market-data host
  };

  static SplitWatch& shared();

  // Loads the cache file.
  explicit SplitWatch(Collaborators collaborators);
  ~SplitWatch();
  SplitWatch(const SplitWatch&) = delete;
  SplitWatch& operator=(const SplitWatch&) = delete;

  // Posts the first refresh to the main queue.
  void start();
  // Main thread: refreshes the watchlist now and then every 21,600 seconds.
  void scheduleRefresh();
  // Main thread: fetches the symbols not covered in the last six hours. The completion runs on
  // the main thread once they have been looked at (at once when nothing is stale or there are no
  // keys).
  void ensureFresh(const std::vector<std::string>& symbols, std::function<void()> completion = {});

  // Any thread.
  std::optional<StockSplit> splitNear(std::string_view symbol, Date date) const;
  double splitFactorAfter(std::string_view symbol, Date date) const;

  Published<SplitCalendar> splitsBySymbol;
  Published<std::optional<std::string>> lastError;

  // Main thread.
  const std::map<std::string, Date>& fetchedAt() const { return fetchedAt_; }
  bool isInFlight() const { return inFlight_; }
  SerialQueue& queue() { return queue_; }

 private:
  FetchResult fetch(const std::vector<std::string>& symbols, const AlpacaKeys& keys) const;
  void merge(FetchResult result, const std::vector<std::string>& symbols, Date fetchTime,
             std::function<void()> completion);
  void save();
  void load();
  void noteNewSplits(const std::vector<std::string>& symbols);
  void publishReplayCopy();

  Collaborators collaborators_;
  mutable std::mutex replaySplitsLock_;
  SplitCalendar replaySplits_;
  std::map<std::string, Date> fetchedAt_;
  bool inFlight_ = false;
  std::set<std::string> pendingSymbols_;
  std::vector<std::function<void()>> pendingCompletions_;
  TimerToken timer_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  SerialQueue queue_{"com.halvex.splitwatch"};  // last: joined before the fields it uses go
};

// The pieces of the split watch that stand on their own (tests, fuzzing).
namespace splitwatch {

// "yyyy-MM-dd" of the New York date of a point in time.
std::string dayText(Date date);
// Whole New York days from the ex-date to the date's day (positive when the date is later);
// absent when the ex-date does not read as "yyyy-MM-dd".
std::optional<int64_t> dayDistance(Date date, std::string_view exDate);

// The New York date windows of one fetch: from 122 months before `now` to 60 days after it,
// 365 dates each but the last.
struct Window {
  std::string start;
  std::string end;
  bool operator==(const Window&) const = default;
};
std::vector<Window> fetchWindows(Date now);

struct Page {
  std::vector<StockSplit> splits;
  std::optional<std::string> nextPageToken;
};
// One reply of the corporate-actions endpoint.
std::expected<Page, SplitWatch::FetchError> parsePage(long status, std::string_view body);

struct CacheFile {
  std::map<std::string, Date> fetchedAt;
  SplitCalendar splits;
};
std::optional<CacheFile> decodeCache(std::string_view text);
std::string encodeCache(const CacheFile& cache);

}  // namespace splitwatch

}  // namespace brevants
