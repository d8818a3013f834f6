#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <mutex>
#include <string>
#include <vector>

#include "marketdata/CandleProvider.h"

namespace brevants::testing {

// A candle source for card-bot tests: each request takes the next scripted answer (the failure of
// this product's provider once the script is used up) and is recorded. Answers arrive at once on
// the requesting thread. Thread-safe.
class FakeCandleProvider final : public CandleProvider {
 public:
  struct Request {
    int64_t count = 0;
    std::string granularity;
    bool operator==(const Request&) const = default;
  };

  void scriptCandles(std::vector<Candlestick> candles) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(candles));
  }
  void scriptFailure(std::string description) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::unexpected(CandleFetchError{std::move(description), std::nullopt}));
  }
  std::vector<Request> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  void fetchCandles(int64_t count, const std::string& granularity, CandlesCompletion completion) override {
    std::expected<std::vector<Candlestick>, CandleFetchError> answer =
        std::unexpected(CandleFetchError::from(CandleProviderError::notConfigured));
    {
      std::lock_guard lock(mutex_);
      requests_.push_back({count, granularity});
      if (!answers_.empty()) {
        answer = std::move(answers_.front());
        answers_.pop_front();
      }
    }
    completion(std::move(answer));
  }
  void fetchHistory(int64_t, HistoryCompletion completion) override {
    completion(std::unexpected(CandleFetchError::from(CandleProviderError::notConfigured)));
  }

 private:
  mutable std::mutex mutex_;
  std::deque<std::expected<std::vector<Candlestick>, CandleFetchError>> answers_;
  std::vector<Request> requests_;
};

}  // namespace brevants::testing
