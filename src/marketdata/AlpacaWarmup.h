#pragma once

#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "marketdata/AlpacaCredentialsStore.h"
#include "marketdata/AlpacaWarmupError.h"
#include "signals/Candlestick.h"

namespace brevants {

class HttpClient;
class WorkerPool;

// Upper-case symbol → its 1-minute candles, oldest first.
using AlpacaWarmupBars = std::map<std::string, std::vector<Candlestick>>;
using AlpacaWarmupResult = std::expected<AlpacaWarmupBars, AlpacaWarmupError>;

// The REST warmup: the last days of 1-minute bars of the watched symbols, a few symbols per
// request, page by page, paced by fixed pauses.
class AlpacaWarmup {
 public:
  using Completion = std::function<void(AlpacaWarmupResult)>;
  using KeysReader = std::function<AlpacaKeys()>;

  // Where the warmup gets its collaborators; tests pass their own.
  struct Environment {
    HttpClient* http = nullptr;  // nullptr: the process's client
    KeysReader keys;             // read once per chunk
    std::string baseURL;         // the market-data host, e.g. https://data.alpaca.markets
    double requestTimeoutSeconds = 60;
    WorkerPool* pool = nullptr;  // nullptr: the global user-initiated pool
  };
  // The credentials store, the process's HTTP client and the configured host.
  static Environment defaultEnvironment();

  static constexpr int kChunkSize = 8;
  static constexpr int kMaxPagesPerChunk = 12;
  static constexpr double kPauseBetweenPages = 0.35;
  static constexpr double kPauseBetweenChunks = 0.45;

  // Returns at once; the completion runs on the main thread, once — except without keys, when it
  // runs at once on the caller's thread with `missingCredentials`. Once `stop` is requested the
  // warmup requests nothing more, abandons a request in flight and reads nothing it brought; when
  // the stop is requested on the main thread, the completion never runs after it. A warmup that
  // ends for another stop (its pool's, which may drop it before it starts, or the process's) is
  // still owed to its owner: it fails as a transport error, "The request was cancelled."
  static void loadRecentBars(const std::vector<std::string>& symbols, double days, Completion completion,
                             std::stop_token stop = {});
  static void loadRecentBars(Environment environment, const std::vector<std::string>& symbols, double days,
                             Completion completion, std::stop_token stop = {});

  // One page of the bars listing: candles per upper-case symbol, in reply order, and the next
  // page's token. Fails with `invalidResponse` or `jsonSyntax`.
  struct Page {
    std::map<std::string, std::vector<Candlestick>> bars;
    std::optional<std::string> nextPageToken;
  };
  static std::expected<Page, AlpacaWarmupError> parsePage(std::string_view body);
};

}  // namespace brevants
