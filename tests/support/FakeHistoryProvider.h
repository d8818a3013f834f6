#pragma once

// A history source for the card bots' backtest tests and benchmarks: it serves a generated
// history (or fails, or holds its answer until the test lets it go) in place of this product's
// provider, which has no history source. Its live candle requests get the newest candles.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "marketdata/CandleProvider.h"
#include "settings/NewYorkClock.h"
#include "signals/Candlestick.h"

namespace brevants::testing {

// Monday 2025-07-07 09:30 New York time.
inline const Date kHistoryStart = Date::fromEpoch(1751895000.0);

// `months` of candles of `minutes` minutes, only inside regular New York market hours on
// weekdays: a seeded random walk whose drift turns slowly between rising and falling stretches,
// whose volatility comes in calmer and busier spells, and whose volume now and then spikes.
// Prices keep whole cents and stay above a dollar.
inline std::vector<Candlestick> generatedHistory(int64_t months, int64_t minutes = 15, uint32_t seed = 11,
                                                 Date start = kHistoryStart) {
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const auto cents = [](double x) { return std::round(x * 100) / 100; };
  const double step = static_cast<double>(minutes) * 60;
  const Date end = start.adding(static_cast<double>(months) * 30.4375 * 86400);
  std::vector<Candlestick> out;
  out.reserve(
      static_cast<std::size_t>(static_cast<double>(months) * 21.0 * 390.0 / static_cast<double>(minutes)) +
      16);
  double price = 100;
  double volatility = 0.004;
  for (Date time = start; time < end; time = time.adding(step)) {
    if (!isUSMarketOpen(time) || !isUSMarketOpen(time.adding(step - 1))) continue;
    const double n = static_cast<double>(out.size());
    // Calm and busy spells, each lasting days.
    if (unit(random) < 0.01)
      volatility = std::clamp(volatility * (unit(random) < 0.5 ? 0.7 : 1.4), 0.0015, 0.012);
    const double drift = 0.0012 * std::sin(n / 45.0) + 0.0004 * std::sin(n / 400.0);
    const double open = cents(price);
    const double close = cents(std::max(1.0, open * (1 + drift + volatility * noise(random))));
    const double high = cents(std::max(open, close) * (1 + volatility * 0.6 * unit(random)));
    const double low = cents(std::max(0.5, std::min(open, close) * (1 - volatility * 0.6 * unit(random))));
    const double volume = std::round((unit(random) < 0.12 ? 4.0 : 1.0) * (8000 + 4000 * unit(random)));
    out.emplace_back(open, high, low, close, time, volume);
    price = close;
  }
  return out;
}

// What the provider serves and what it was asked, shared by the test and every provider the
// factory makes.
struct FakeHistorySource {
  std::mutex mutex;
  std::vector<Candlestick> history;
  bool fromCache = false;
  std::optional<CandleFetchError> failure;
  // Answers wait in `held` until the test calls releaseHeld().
  bool holdAnswers = false;
  std::vector<std::pair<CandleProvider::HistoryCompletion, std::expected<CandleHistory, CandleFetchError>>>
      held;
  std::vector<int64_t> requestedMonths;
  // Reported through the history progress handler while "fetching", when set.
  std::optional<std::pair<std::string, double>> progress;

  // Runs the held answers on the calling thread.
  void releaseHeld() {
    decltype(held) taken;
    {
      std::lock_guard lock(mutex);
      taken.swap(held);
    }
    for (auto& [completion, answer] : taken) completion(std::move(answer));
  }
};

class FakeHistoryProvider final : public CandleProvider {
 public:
  explicit FakeHistoryProvider(std::shared_ptr<FakeHistorySource> source) : source_(std::move(source)) {}

  void fetchCandles(int64_t count, const std::string&, CandlesCompletion completion) override {
    std::vector<Candlestick> newest;
    {
      std::lock_guard lock(source_->mutex);
      const auto& all = source_->history;
      const auto n = std::min<std::size_t>(all.size(), static_cast<std::size_t>(std::max<int64_t>(0, count)));
      newest.assign(all.end() - static_cast<std::ptrdiff_t>(n), all.end());
    }
    completion(std::move(newest));
  }

  void fetchHistory(int64_t months, HistoryCompletion completion) override {
    std::expected<CandleHistory, CandleFetchError> answer;
    std::optional<std::pair<std::string, double>> progress;
    {
      std::lock_guard lock(source_->mutex);
      source_->requestedMonths.push_back(months);
      progress = source_->progress;
      if (source_->failure)
        answer = std::unexpected(*source_->failure);
      else
        answer = CandleHistory{source_->history, source_->fromCache};
      if (source_->holdAnswers) {
        source_->held.emplace_back(std::move(completion), std::move(answer));
        completion = nullptr;
      }
    }
    if (progress) reportHistoryFetchProgress(progress->first, progress->second);
    if (completion) completion(std::move(answer));
  }

 private:
  std::shared_ptr<FakeHistorySource> source_;
};

// Installs a factory whose providers all serve `source`; the previous factory comes back when
// this goes.
class ScopedFakeHistoryProvider {
 public:
  ScopedFakeHistoryProvider() : saved_(candleProviderFactory()) {
    candleProviderFactory() = [source = source_](const std::string&, const std::string&) {
      return std::make_shared<FakeHistoryProvider>(source);
    };
  }
  ~ScopedFakeHistoryProvider() { candleProviderFactory() = saved_; }
  ScopedFakeHistoryProvider(const ScopedFakeHistoryProvider&) = delete;
  ScopedFakeHistoryProvider& operator=(const ScopedFakeHistoryProvider&) = delete;

  FakeHistorySource& operator*() const { return *source_; }
  FakeHistorySource* operator->() const { return source_.get(); }

 private:
  std::shared_ptr<FakeHistorySource> source_ = std::make_shared<FakeHistorySource>();
  CandleProviderFactory saved_;
};

}  // namespace brevants::testing
