#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "signals/Candlestick.h"

namespace brevants {

enum class CandleProviderError { notConfigured };

// "No candle provider is configured for this product."
std::string_view errorDescription(CandleProviderError error);

// What a provider's completion carries on failure: the text the card bot shows, and the
// provider's own error when the failure is one.
struct CandleFetchError {
  std::string description;
  std::optional<CandleProviderError> providerError;

  static CandleFetchError from(CandleProviderError error);
  bool operator==(const CandleFetchError&) const = default;
};

struct CandleHistory {
  std::vector<Candlestick> candles;  // oldest first
  bool fromCache = false;
};

// The source of candle history for one card bot (one symbol). Completions may run on any
// thread; requests may come from any thread.
class CandleProvider {
 public:
  using CandlesCompletion = std::function<void(std::expected<std::vector<Candlestick>, CandleFetchError>)>;
  using HistoryCompletion = std::function<void(std::expected<CandleHistory, CandleFetchError>)>;

  virtual ~CandleProvider() = default;
  virtual void fetchCandles(int64_t count, const std::string& granularity, CandlesCompletion completion) = 0;
  virtual void fetchHistory(int64_t months, HistoryCompletion completion) = 0;
};

// This product serves no candles: every request fails at once, on the calling thread.
class UnavailableCandleProvider final : public CandleProvider {
 public:
  static std::shared_ptr<CandleProvider> make(const std::string& symbol, const std::string& granularity);

  void fetchCandles(int64_t count, const std::string& granularity, CandlesCompletion completion) override;
  void fetchHistory(int64_t months, HistoryCompletion completion) override;
};

using CandleProviderFactory =
    std::function<std::shared_ptr<CandleProvider>(const std::string& symbol, const std::string& granularity)>;

// The process-wide factory hook. Start-up replaces it once on the main thread before any card
// bot exists; afterwards it is only read, without a lock.
CandleProviderFactory& candleProviderFactory();
std::shared_ptr<CandleProvider> makeUnavailableCandleProvider(const std::string& symbol,
                                                              const std::string& granularity);

// The progress callback of the one outstanding history request, if any. The card bot sets it
// on the main thread; providers report from any thread, so access is locked.
using HistoryFetchProgressHandler = std::function<void(const std::string& status, double fraction)>;
void setHistoryFetchProgressHandler(HistoryFetchProgressHandler handler);  // empty clears
bool hasHistoryFetchProgressHandler();
// Calls the handler when one is installed; the lock is not held during the call.
void reportHistoryFetchProgress(const std::string& status, double fraction);

}  // namespace brevants
