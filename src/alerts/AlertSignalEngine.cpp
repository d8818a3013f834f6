/*
 * Checks the newest candle of one card against the enabled patterns and returns an alert for each
 * pattern and side that passes all gates. evaluate tests in a fixed order: remembered ids, the
 * detector, RSI and Stochastic, then volume, so the indicators cost nothing until a detector
 * fires. An id is remembered only when its alert is raised, so a candle that failed a gate is
 * tried again on the next call. The remembered ids are changed without a lock, so calls on one
 * engine must not overlap.
 */
#include "alerts/AlertSignalEngine.h"

#include <cmath>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "platform/Clock.h"
#include "signals/Granularity.h"
#include "signals/PatternDispatch.h"

namespace brevants {

namespace {

constexpr int64_t kStochasticLookback = 14;
constexpr int64_t kStochasticSmoothing = 3;
// Has to stay the sum of the two runs below, since passesVolumeFilter splits its slice at
// kVolumeEarlierRun and reads on to this count.
constexpr size_t kVolumeCandles = 23;
constexpr size_t kVolumeEarlierRun = 20;
constexpr size_t kVolumeRecentRun = 3;

// Outside the traditional patterns the period grows with the pattern: a raw value of 5 gives an
// RSI over 10 periods.
int64_t rsiPeriod(Pattern pattern) {
  return isTraditionalPattern(pattern) ? AlertSignalEngine::kTraditionalRSIPeriod : 2 * rawValue(pattern);
}

// What every attempt of one evaluation shares: the window, its newest closes and its Stochastic,
// computed at most once and only when a detector has fired.
struct Evaluation {
  // A view of the caller's candles, which must stay alive and unchanged for the whole evaluation.
  std::span<const Candlestick> window;
  std::optional<std::vector<double>> closes;
  // The outer optional tells whether the calculation has run, the inner one whether it gave a
  // value. With a single one, a failed calculation would be repeated for each pattern that fires.
  std::optional<std::optional<TradingLogic::StochasticValue>> stochastic;

  std::span<const double> rsiCloses() {
    if (!closes) {
      // With fewer candles than kRSICloses the offset becomes 0 and the whole window is used.
      // Without the min, the unsigned subtraction would wrap to a huge offset.
      const auto recent =
          window.subspan(window.size() - std::min(window.size(), AlertSignalEngine::kRSICloses));
      closes.emplace();
      closes->reserve(recent.size());
      for (const auto& c : recent) closes->push_back(c.close);
    }
    return *closes;
  }

  const std::optional<TradingLogic::StochasticValue>& lastStochastic() {
    if (!stochastic)
      stochastic = TradingLogic::lastStochastic(window, kStochasticLookback, kStochasticSmoothing,
                                                kStochasticSmoothing);
    return *stochastic;
  }
};

}  // namespace

AlertSignalEngine::AlertSignalEngine(const AlertSettings& settings) : settings_(settings) {}

std::vector<Pattern> AlertSignalEngine::enabledPatterns() const {
  const auto enabled = settings_.enabledPatterns();
  std::vector<Pattern> result;
  for (Pattern p : proAndTraditionalCases)
    if (enabled.count(rawValue(p))) result.push_back(p);
  // When no enabled number matches a known pattern, all of them are evaluated, so an empty
  // selection means everything and not nothing.
  if (result.empty()) result.assign(proAndTraditionalCases.begin(), proAndTraditionalCases.end());
  return result;
}

bool AlertSignalEngine::passesVolumeFilter(std::span<const Candlestick> candles) const {
  if (!settings_.volumeFilterEnabled()) return true;
  if (candles.size() < kVolumeCandles) return false;
  const auto recent = candles.subspan(candles.size() - kVolumeCandles);
  double earlier = 0, latest = 0;
  for (size_t i = 0; i < kVolumeEarlierRun; ++i) earlier += recent[i].volume;
  for (size_t i = kVolumeEarlierRun; i < kVolumeCandles; ++i) latest += recent[i].volume;
  const double earlierAverage = earlier / double(kVolumeEarlierRun);
  // Written as a negation so that a NaN average is refused along with zero.
  if (!(earlierAverage > 0)) return false;
  // An average of 1000 over the earlier 20 candles and a multiplier of 1.5 ask for more than 1500:
  // recent volumes of 1400, 1600 and 1800 average 1600 and pass, while exactly 1500 does not.
  return latest / double(kVolumeRecentRun) > earlierAverage * settings_.volumeMultiplier();
}

// Set and order leave together and both stay behind empty. They must hold the same ids, because
// remember trims the set by following the order.
AlertSignalEngine::RememberedIds AlertSignalEngine::takeRememberedIds() {
  return {std::exchange(firedKeys_, {}), std::exchange(firedOrder_, {})};
}

void AlertSignalEngine::restoreRememberedIds(RememberedIds ids) {
  firedKeys_ = std::move(ids.keys);
  firedOrder_ = std::move(ids.order);
}

void AlertSignalEngine::remember(std::string id) {
  // A known id is not queued again: with two entries, dropping the older one would erase the id
  // from the set while the newer was still queued.
  if (!firedKeys_.insert(id).second) return;
  firedOrder_.push_back(std::move(id));
  if (firedKeys_.size() <= kRememberedIdsLimit) return;
  // Keep the newest ids: an id just raised must stay refused while its candle is still the last.
  while (firedOrder_.size() > kRememberedIdsKept) {
    firedKeys_.erase(firedOrder_.front());
    firedOrder_.pop_front();
  }
}

std::vector<Brevant> AlertSignalEngine::evaluate(std::string_view symbol, std::string_view granularity,
                                                 std::span<const Candlestick> candles) {
  std::vector<Brevant> alerts;
  if (candles.size() < kMinimumCandles) return alerts;
  const Candlestick& last = candles.back();
  Evaluation ev{candles.size() > kWindow ? candles.subspan(candles.size() - kWindow) : candles, {}, {}};

  // Every id of this evaluation shares the card and the candle; only the pattern and side vary.
  const std::string sample =
      alertId(symbol, granularity, Pattern::five, Brevant::Side::long_, last.timestamp);
  // The ids are put together by hand as symbol|granularity|pattern|side|time, which has to match
  // the format of alertId.
  const std::string prefix = fmt::format("{}|{}|", symbol, granularity);
  // A view into sample, from its last '|' to the end, so sample must outlive each use of attempt.
  const std::string_view candleSuffix = std::string_view(sample).substr(sample.rfind('|'));
  const auto attempt = [&](Pattern pattern, Brevant::Side side) {
    std::string id = prefix;
    id += fmt::format_int(rawValue(pattern)).c_str();
    id += '|';
    id += sideRawValue(side);
    id += candleSuffix;
    // Stops a second alert for the same candle, pattern and side before the detector is run.
    if (firedKeys_.count(id)) return;
    const bool isLong = side == Brevant::Side::long_;
    const bool detected = isLong ? checkForBullishPattern(logic_, ev.window, pattern)
                                 : checkForBearishPattern(logic_, ev.window, pattern);
    if (!detected) return;
    const auto rsi = TradingLogic::lastRSI(rsiPeriod(pattern), ev.rsiCloses());
    const auto& sto = ev.lastStochastic();
    if (!rsi || !sto) return;
    const auto offsets = settings_.gateOffsets();
    const bool passes = isLong ? passesOversoldGate(*rsi, sto->percentK, sto->percentD, offsets)
                               : passesOverboughtGate(*rsi, sto->percentK, sto->percentD, offsets);
    if (!passes) return;
    if (!passesVolumeFilter(ev.window)) return;
    // A candle without a finite price or time cannot be shown, stored or spoken.
    if (!std::isfinite(last.close) || !std::isfinite(last.timestamp.epoch()) || !std::isfinite(*rsi)) return;
    // Takes a copy, as the id itself is moved into the alert below.
    remember(id);
    const Date created = now();
    // A granularity that yields 0 minutes still counts as one. For 5 minutes, the alert's last
    // time lies 300 seconds after its creation.
    const double minutes = double(std::max<int64_t>(1, granularityMinutes(granularity)));
    alerts.push_back(Brevant{std::move(id), std::string(symbol), std::string(granularity), side, pattern,
                             last.close, *rsi, last.timestamp, created, created.adding(minutes * 60)});
  };

  for (Pattern pattern : enabledPatterns()) {
    attempt(pattern, Brevant::Side::long_);
    // Read anew for each pattern, so a switch flipped during an evaluation applies to the patterns
    // still to come.
    if (settings_.allowShorts()) attempt(pattern, Brevant::Side::short_);
  }
  return alerts;
}

}  // namespace brevants
