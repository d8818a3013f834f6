/*
 * Supplies the fallback candle source and two process-wide hooks. The factory hook starts out
 * making the unavailable provider, whose requests complete with the `notConfigured` error before
 * they return. The progress hook holds one handler behind a mutex, so a later handler replaces the
 * earlier one.
 */
#include "marketdata/CandleProvider.h"

#include <mutex>

namespace brevants {

std::string_view errorDescription(CandleProviderError error) {
  switch (error) {
    case CandleProviderError::notConfigured:
      return "No candle provider is configured for this product.";
  }
  // Reached only by a value outside the enum, which gets an empty text.
  return {};
}

CandleFetchError CandleFetchError::from(CandleProviderError error) {
  return CandleFetchError{std::string(errorDescription(error)), error};
}

std::shared_ptr<CandleProvider> UnavailableCandleProvider::make(const std::string&, const std::string&) {
  return std::make_shared<UnavailableCandleProvider>();
}

void UnavailableCandleProvider::fetchCandles(int64_t, const std::string&, CandlesCompletion completion) {
  // Calling an empty std::function would throw, so a request without a completion does nothing.
  if (completion) completion(std::unexpected(CandleFetchError::from(CandleProviderError::notConfigured)));
}

void UnavailableCandleProvider::fetchHistory(int64_t, HistoryCompletion completion) {
  if (completion) completion(std::unexpected(CandleFetchError::from(CandleProviderError::notConfigured)));
}

CandleProviderFactory& candleProviderFactory() {
  // Never freed, so the hook stays usable while other statics are destroyed at exit.
  static auto* factory = new CandleProviderFactory(&UnavailableCandleProvider::make);
  return *factory;
}

std::shared_ptr<CandleProvider> makeUnavailableCandleProvider(const std::string& symbol,
                                                              const std::string& granularity) {
  return UnavailableCandleProvider::make(symbol, granularity);
}

namespace {

std::mutex& progressMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

HistoryFetchProgressHandler& progressHandler() {
  static auto* handler = new HistoryFetchProgressHandler;
  return *handler;
}

}  // namespace

void setHistoryFetchProgressHandler(HistoryFetchProgressHandler handler) {
  std::lock_guard lock(progressMutex());
  progressHandler() = std::move(handler);
}

bool hasHistoryFetchProgressHandler() {
  std::lock_guard lock(progressMutex());
  return bool(progressHandler());
}

void reportHistoryFetchProgress(const std::string& status, double fraction) {
  HistoryFetchProgressHandler handler;
  {
    std::lock_guard lock(progressMutex());
    // The call uses a copy, so a handler may replace or clear itself without deadlock; one cleared
    // meanwhile can still get this report.
    handler = progressHandler();
  }
  if (handler) handler(status, fraction);
}

}  // namespace brevants
