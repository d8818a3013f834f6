#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "signals/Candlestick.h"

namespace brevants {

// The user's four gate offsets. The settings layer reads them from the trading settings store at the
// moment of each test and passes them in.
struct IndicatorGateOffsets {
  double rsiUpOffset = 0;
  double rsiDownOffset = 0;
  double stoUpOffset = 0;
  double stoDownOffset = 0;
  bool operator==(const IndicatorGateOffsets&) const = default;
};

// The fixed thresholds that the offsets shift; every gate comparison is strict.
inline constexpr double kOversoldRSI = 25;
inline constexpr double kOversoldStochastic = 15;
inline constexpr double kOverboughtRSI = 75;
inline constexpr double kOverboughtStochastic = 85;

// Long gate: RSI < 25 + rsiDownOffset, %K and %D < 15 + stoDownOffset.
inline bool passesOversoldGate(double rsi, double percentK, double percentD,
                               const IndicatorGateOffsets& offsets) {
  return rsi < kOversoldRSI + offsets.rsiDownOffset &&
         percentK < kOversoldStochastic + offsets.stoDownOffset &&
         percentD < kOversoldStochastic + offsets.stoDownOffset;
}

// Short gate: RSI > 75 + rsiUpOffset, %K and %D > 85 + stoUpOffset.
inline bool passesOverboughtGate(double rsi, double percentK, double percentD,
                                 const IndicatorGateOffsets& offsets) {
  return rsi > kOverboughtRSI + offsets.rsiUpOffset &&
         percentK > kOverboughtStochastic + offsets.stoUpOffset &&
         percentD > kOverboughtStochastic + offsets.stoUpOffset;
}

// The latest RSI, %K and %D of a series; each absent when the series was too short.
struct IndicatorSnapshot {
  std::optional<double> rsi;
  std::optional<double> stoK;
  std::optional<double> stoD;

  // Absent in both, or present in both with equal values (a NaN never equals anything).
  bool operator==(const IndicatorSnapshot&) const = default;

  // False when any field is absent.
  bool isOversold(const IndicatorGateOffsets& offsets) const {
    return rsi && stoK && stoD && passesOversoldGate(*rsi, *stoK, *stoD, offsets);
  }
  bool isOverbought(const IndicatorGateOffsets& offsets) const {
    return rsi && stoK && stoD && passesOverboughtGate(*rsi, *stoK, *stoD, offsets);
  }
};

// RSI with `period` over the closes of the newest 40 candles, and Stochastic 14, 3, 3 over all
// candles. With fewer than period + 1 candles every field is absent.
IndicatorSnapshot makeIndicatorSnapshot(std::span<const Candlestick> candles, std::int64_t period);

}  // namespace brevants
