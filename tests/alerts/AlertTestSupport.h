#pragma once

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "alerts/AlertSettings.h"
#include "alerts/Brevant.h"
#include "platform/Date.h"
#include "signals/Candlestick.h"

namespace brevants::testing {

// Settings an alert session reads, changeable by a test from any thread.
class FakeAlertSettings final : public AlertSettings {
 public:
  std::set<int64_t> enabledPatterns() const override { return locked(patterns_); }
  bool allowShorts() const override { return locked(shorts_); }
  IndicatorGateOffsets gateOffsets() const override { return locked(offsets_); }
  bool volumeFilterEnabled() const override { return locked(volumeFilter_); }
  double volumeMultiplier() const override { return locked(multiplier_); }
  std::vector<std::string> orderedEnabledGranularities() const override { return locked(granularities_); }

  void setEnabledPatterns(std::set<int64_t> v) { set(patterns_, std::move(v)); }
  void setAllowShorts(bool v) { set(shorts_, v); }
  void setGateOffsets(IndicatorGateOffsets v) { set(offsets_, v); }
  void setVolumeFilter(bool enabled, double multiplier = 1.2) {
    set(volumeFilter_, enabled);
    set(multiplier_, multiplier);
  }
  void setGranularities(std::vector<std::string> v) { set(granularities_, std::move(v)); }

 private:
  template <typename T>
  T locked(const T& field) const {
    std::lock_guard lock(mutex_);
    return field;
  }
  template <typename T>
  void set(T& field, T value) {
    std::lock_guard lock(mutex_);
    field = std::move(value);
  }

  mutable std::mutex mutex_;
  std::set<int64_t> patterns_{101};
  bool shorts_ = false;
  IndicatorGateOffsets offsets_;
  bool volumeFilter_ = false;
  double multiplier_ = 1.2;
  std::vector<std::string> granularities_{"1m"};
};

// Settings that can hold the series queue: while held, a read of the granularities off the main
// thread (every bar's merge and evaluation makes one) waits for the release, as a queue busy with
// a heavy stream would. A reader that waits 10 s gives up and says so: only a main thread that
// waits for the series queue keeps the release from coming.
class SeriesQueueHold final : public AlertSettings {
 public:
  explicit SeriesQueueHold(const AlertSettings& settings) : settings_(settings) {}

  std::set<int64_t> enabledPatterns() const override { return settings_.enabledPatterns(); }
  bool allowShorts() const override { return settings_.allowShorts(); }
  IndicatorGateOffsets gateOffsets() const override { return settings_.gateOffsets(); }
  bool volumeFilterEnabled() const override { return settings_.volumeFilterEnabled(); }
  double volumeMultiplier() const override { return settings_.volumeMultiplier(); }
  std::vector<std::string> orderedEnabledGranularities() const override;

  void hold();
  // Returns once a reader waits in the hold.
  void waitForHeldReader();
  void release();
  bool readerGaveUp() const;

 private:
  const AlertSettings& settings_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable bool held_ = false;
  mutable int waiting_ = 0;
  mutable bool gaveUp_ = false;
};

// A falling run of `count` one-minute candles from `start`, each bearish, ending in a hammer:
// oversold by RSI and Stochastic, a Hammer on the last candle and nothing else traditional.
std::vector<Candlestick> fallingSeriesEndingInHammer(Date start, size_t count, double volume = 100);
// A series of `count` one-minute candles from `start` without any pattern or extreme reading.
std::vector<Candlestick> quietSeries(Date start, size_t count, double volume = 100);

Brevant makeAlert(std::string symbol, std::string granularity, Pattern pattern, Brevant::Side side,
                  Date candleTime, Date createdAt);

}  // namespace brevants::testing

namespace brevants::testing {
// The mirror image of fallingSeriesEndingInHammer: a rising run ending in a shooting star,
// overbought by RSI and Stochastic.
std::vector<Candlestick> risingSeriesEndingInShootingStar(Date start, size_t count, double volume = 100);
}  // namespace brevants::testing
