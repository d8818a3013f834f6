/*
 * Values stock-sized trades as if they had been bought as at-the-money options. A table keyed by
 * months gives the leverage and the tenor, and the settings and the edition decide whether they
 * apply. Candle closes feed a rolling volatility, whose annualised figure is marked up and bounded
 * for repricing. The profit function combines entry, mark, elapsed time and volatility through
 * Black–Scholes. These steps do not call one another: the caller carries each result to the next.
 */
#include "trading/OptionsHold.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_set>

#include <fmt/format.h>

#include "platform/AsciiCase.h"
#include "settings/SettingsRules.h"
#include "settings/TradingSettingsStore.h"
#include "storage/ProductIdentity.h"

namespace brevants {

namespace {

struct ExpiryRow {
  int64_t months;
  double sizingFactor;
  double tenorDays;
  const char* optionName;
};

constexpr ExpiryRow kExpiryRows[] = {
    {3, 5.0, 91, "~3-month ATM option"},
    {6, 3.5, 182, "~6-month ATM option"},
    {12, 2.5, 365, "~1-year ATM option"},
};

// Null for any months outside the table, 0 included, so callers must test the pointer before
// reading a row.
const ExpiryRow* expiryRow(int64_t months) {
  for (const auto& row : kExpiryRows)
    if (row.months == months) return &row;
  return nullptr;
}

double normalCdf(double x) {
  return 0.5 * std::erfc(-x / std::sqrt(2.0));
}

// The leveraged funds whose realised volatility under-states what their options cost.
const std::unordered_set<std::string>& highFloorSymbols() {
  // Allocated once and never deleted, so lookups still work while other statics are destroyed at
  // exit.
  static const auto* set = new std::unordered_set<std::string>{
      "TQQQ", "SPXL", "UDOW", "MIDU", "TECL", "SOXL", "FAS",  "CURE", "DUSL", "UTSL", "DRN",
      "LABU", "DFEN", "EDC",  "DPST", "PILL", "TPOR", "RETL", "WANT", "YINN", "KORU", "EURL",
      "UPRO", "SQQQ", "SPXS", "SOXS", "TNA",  "TZA",  "FNGU", "BULZ", "NAIL", "HIBL"};
  return *set;
}

const std::unordered_set<std::string>& middleFloorSymbols() {
  static const auto* set = new std::unordered_set<std::string>{"NUGT", "ERX",  "UCO",  "GUSH", "CSCL", "AAPU",
                                                               "NVDU", "NFXL", "XOMX", "FNGG", "BRZU", "QLD",
                                                               "SSO",  "NVDL", "TSLL", "CONL", "MSTU"};
  return *set;
}

// d1 and σ√T of an at-the-money-style option; both formulas share them.
struct Legs {
  double d1;
  double d2;
};

Legs legs(double spot, double strike, double years, double volatility) {
  const double spread = volatility * std::sqrt(years);
  const double d1 = (std::log(spot / strike) + volatility * volatility * years / 2) / spread;
  return {d1, d1 - spread};
}

}  // namespace

std::optional<HoldExpiryMonths> holdExpiryMonthsFromRaw(int64_t raw) {
  for (auto months : allHoldExpiryMonths)
    if (static_cast<int64_t>(months) == raw) return months;
  return std::nullopt;
}

std::string holdExpiryExplanation(HoldExpiryMonths months) {
  const ExpiryRow* row = expiryRow(static_cast<int64_t>(months));
  if (!row) return "No option expiry — stock-sized holds until take-profit.";
  return fmt::format(
      "{} (sizing Ω ≈ {:.1f}×). P/L: Black–Scholes reprice at close using the symbol’s realized volatility "
      "and "
      "time left (θ + intrinsic), 1% spread each side. Take-profit only sells once the option is in profit.",
      row->optionName, row->sizingFactor);
}

double holdExpirySizingFactor(int64_t months) {
  const ExpiryRow* row = expiryRow(months);
  return row ? row->sizingFactor : 1.0;
}

double holdExpiryTenorDays(int64_t months) {
  const ExpiryRow* row = expiryRow(months);
  return row && isBacktestEdition() ? row->tenorDays : 0;
}

void RollingVolatility::update(std::span<const Candlestick> candles) {
  if (candles.empty()) return;
  const Candlestick& newest = candles.back();
  // A window that ends before the last candle seen is a different run, so everything restarts from
  // it.
  if (lastTime && newest.timestamp < *lastTime) *this = RollingVolatility{};
  size_t start = 0;
  if (lastTime) {
    // Walks back from the newest candle, so the cost follows the number of new candles. A candle
    // with the time already seen is not read again, even if its close has changed.
    start = candles.size();
    while (start > 0 && candles[start - 1].timestamp > *lastTime) --start;
    if (start == candles.size()) return;
  }
  for (size_t i = start; i < candles.size(); ++i) {
    const Candlestick& candle = candles[i];
    // A non-finite close would poison the running sum for the rest of the window.
    if (!std::isfinite(candle.close)) {
      // Without a previous close, the next finite candle only starts a new pair and yields no
      // return across the gap.
      lastClose.reset();
      lastTime = candle.timestamp;
      continue;
    }
    if (lastClose && *lastClose > 0 && candle.close > 0) {
      const double r = std::log(candle.close / *lastClose);
      times.push_back(candle.timestamp);
      squares.push_back(r * r);
      sum += r * r;
    }
    lastClose = candle.close;
    lastTime = candle.timestamp;
  }
  const Date cutoff = newest.timestamp.adding(-kWindowSeconds);
  const auto count = static_cast<int64_t>(times.size());
  while (head < count && times[static_cast<size_t>(head)] < cutoff) {
    sum -= squares[static_cast<size_t>(head)];
    ++head;
  }
  // Compacts only when more than half the entries are dead: head 2049 of 4000 qualifies, of 5000
  // does not. Adding the sum afresh also clears the rounding error left by repeated subtraction.
  if (head > kCompactionHead && count < 2 * head) {
    times.erase(times.begin(), times.begin() + head);
    squares.erase(squares.begin(), squares.begin() + head);
    head = 0;
    sum = std::accumulate(squares.begin(), squares.end(), 0.0);
  }
}

std::optional<double> RollingVolatility::annualizedVolatility() const {
  const int64_t live = static_cast<int64_t>(times.size()) - head;
  if (live < kMinimumReturns) return std::nullopt;
  if (!lastTime) return std::nullopt;
  // Measured from the oldest live return to the last candle; the minimum span below also keeps
  // zero out of the division.
  const double years = lastTime->secondsSince(times[static_cast<size_t>(head)]) / kYearSeconds;
  if (365.25 * years < kMinimumSpanDays) return std::nullopt;
  // Subtraction can leave the sum slightly below zero, hence the clamp. A sum of 0.01 over 0.25
  // years gives √0.04 = 0.2.
  const double sigma = std::sqrt(std::max(sum, 0.0) / years);
  if (!(sigma > 0) || !std::isfinite(sigma)) return std::nullopt;
  return sigma;
}

double optionSizingFactor() {
  if (!isOptionsModeEnabled() || !isBacktestEdition()) return 1.0;
  return holdExpirySizingFactor(TradingSettingsStore::shared().holdExpiryMonths.get());
}

double optionSizedAmount(double amount) {
  return amount * optionSizingFactor();
}

double optionRepricingVolatility(std::optional<double> realized, std::string_view symbol) {
  const std::string upper = asciiUppercased(symbol);
  double floor = 0.15;
  if (highFloorSymbols().contains(upper))
    floor = 0.45;
  else if (middleFloorSymbols().contains(upper))
    floor = 0.30;
  // A realised 0.30 becomes 0.36, which a 0.45 floor then lifts to 0.45; a realised 2.0 becomes
  // 2.4 and is cut to 2.0.
  const double base = realized && std::isfinite(*realized) ? *realized * 1.2 : 0.72;
  return std::min(std::max(base, floor), 2.0);
}

double blackScholesCall(double spot, double strike, double years, double volatility) {
  const Legs l = legs(spot, strike, years, volatility);
  return spot * normalCdf(l.d1) - strike * normalCdf(l.d2);
}

double blackScholesPut(double spot, double strike, double years, double volatility) {
  const Legs l = legs(spot, strike, years, volatility);
  return strike * normalCdf(-l.d2) - spot * normalCdf(-l.d1);
}

double optionPositionProfit(const OptionValuationInput& in) {
  // Callers refuse non-finite positions first; a stray one values at nothing rather than NaN.
  if (!std::isfinite(in.entry) || !std::isfinite(in.quantity) || !std::isfinite(in.mark) ||
      !std::isfinite(in.elapsedDays) || !(in.sizingFactor > 0))
    return 0;
  const auto price = [&](double spot, double years) {
    return in.isLong ? blackScholesCall(spot, in.entry, years, in.volatility)
                     : blackScholesPut(spot, in.entry, years, in.volatility);
  };
  // Entry 100, quantity 10 and factor 5 cost a premium of 200. If the option was worth 4 at entry
  // and is worth 5 now, 50 contracts are worth 250, the spreads take 2 + 2.5, and the profit is
  // 45.5.
  const double premium = in.quantity * in.entry / in.sizingFactor;
  const double tenorYears = in.tenorDays / 365;
  const double daysLeft = in.tenorDays - in.elapsedDays;
  const bool usableVolatility = in.volatility > 0 && std::isfinite(in.volatility);
  const double atEntry = in.entry > 0 && tenorYears > 0 && usableVolatility ? price(in.entry, tenorYears) : 0;
  double now = 0;
  if (in.entry > 0 && in.mark > 0) {
    // At or past expiry no time value is left, so only the intrinsic value counts; this also
    // avoids dividing by a zero spread.
    if (daysLeft > 0 && usableVolatility)
      now = price(in.mark, daysLeft / 365);
    else
      now = in.isLong ? std::max(0.0, in.mark - in.entry) : std::max(0.0, in.entry - in.mark);
  }
  // Contracts may be fractional. A zero entry price buys none, which leaves the premium and its 1%
  // as the loss.
  const double contracts = atEntry > 0 ? premium / atEntry : 0;
  const double value = contracts * now;
  const double closingSpread = value > 0.5 ? 0.01 * value : 0;
  return value - premium - (0.01 * premium + closingSpread);
}

}  // namespace brevants
