#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Date.h"
#include "signals/Candlestick.h"

namespace brevants {

// How long an options-style hold may last, in months. The setting is a plain integer: any other
// value behaves like `off` in the tables while it still switches options mode on when above 0.
enum class HoldExpiryMonths : int64_t { off = 0, three = 3, six = 6, twelve = 12 };

inline constexpr HoldExpiryMonths allHoldExpiryMonths[] = {HoldExpiryMonths::off, HoldExpiryMonths::three,
                                                           HoldExpiryMonths::six, HoldExpiryMonths::twelve};

std::optional<HoldExpiryMonths> holdExpiryMonthsFromRaw(int64_t raw);
// The settings sheet's explanation of the choice.
std::string holdExpiryExplanation(HoldExpiryMonths months);
// 5.0, 3.5, 2.5 for 3, 6, 12 months; 1.0 for any other value.
double holdExpirySizingFactor(int64_t months);
// 91, 182, 365 days for 3, 6, 12 months in the backtesting edition; 0 otherwise.
double holdExpiryTenorDays(int64_t months);

// The realised volatility of a card's closes over the last 91 days, one squared log return per
// candle. Dead entries are skipped through `head` and compacted in bulk; `sum` is a running total.
struct RollingVolatility {
  static constexpr double kWindowSeconds = 7'862'400;  // 91 days
  static constexpr int64_t kCompactionHead = 2048;
  static constexpr int64_t kMinimumReturns = 20;
  static constexpr double kMinimumSpanDays = 5;
  static constexpr double kYearSeconds = 31'557'600;  // 365.25 days

  std::vector<Date> times;
  std::vector<double> squares;
  int64_t head = 0;
  double sum = 0;
  std::optional<Date> lastTime;
  std::optional<double> lastClose;

  // The card's candle window, oldest first; takes in the candles newer than the last one seen.
  void update(std::span<const Candlestick> candles);
  std::optional<double> annualizedVolatility() const;
};

// The option leverage: 1.0 unless options mode is on in the backtesting edition.
double optionSizingFactor();
double optionSizedAmount(double amount);
// The volatility an option position is repriced with: 1.2 × realised (0.72 without one), held
// between the symbol's floor and 2.0.
double optionRepricingVolatility(std::optional<double> realized, std::string_view symbol);

// Black–Scholes with no interest and no dividend.
double blackScholesCall(double spot, double strike, double years, double volatility);
double blackScholesPut(double spot, double strike, double years, double volatility);

// The profit of one option-sized position: premium paid Q × E ÷ F, valued at mark M after
// `elapsedDays` of a `tenorDays` option, 1 % spread on each side. Pure; the trade manager feeds it.
struct OptionValuationInput {
  bool isLong = true;
  double entry = 0;
  double quantity = 0;
  double mark = 0;
  double sizingFactor = 1;
  double tenorDays = 0;
  double elapsedDays = 0;
  double volatility = 0;
};
double optionPositionProfit(const OptionValuationInput& input);

}  // namespace brevants
