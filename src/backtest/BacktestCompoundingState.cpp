/*
 * Moves a backtest's capital limit and per-trade amount as profit is realized, and remembers each
 * move so that the cap at any time can be looked up. A run begins with resetForRun; candles then
 * report the running profit, and the first candle of a new period books the period that ended,
 * after the old year's tax when the year changed. Both kinds of booking end in
 * applyCompoundStepLocked, which changes the amounts and appends the step. One mutex guards the
 * bookkeeping: functions ending in Locked, bookPeriodEnd and appendStep expect it to be held
 * already.
 */
#include "backtest/BacktestCompoundingState.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "backtest/BacktestRunAllCoordinator.h"
#include "backtest/DistantDates.h"
#include "platform/Console.h"
#include "settings/TradingSettingsStore.h"
#include "settings/WholeDollars.h"

namespace brevants {

// The settings a booking works with, read once and passed down, so that a year's tax and the
// period step after it follow the same values.
struct BacktestCompoundingState::Inputs {
  BacktestCompoundingPeriod period;
  BacktestCompoundingAllocation allocation;
  BacktestCompoundTaxMode taxMode;
  int64_t aggressionPercent;
  int64_t tradeNotionalUSD;
  int64_t capitalLimitUSD;
};

namespace {

int64_t clampCap(int64_t value) {
  return std::clamp(value, BacktestCompoundingState::kMinCapitalLimitUSD,
                    BacktestCompoundingState::kMaxCapitalLimitUSD);
}

int64_t clampNotional(int64_t value) {
  return std::clamp(value, BacktestCompoundingState::kMinTradeNotionalUSD,
                    BacktestCompoundingState::kMaxTradeNotionalUSD);
}

void reportNonFinite(std::string_view what, Date date) {
  consolePrint(fmt::format("Compounding skipped a non-finite {} at {}", what, date.iso8601()));
}

}  // namespace

// Created on first use and never deleted, so it stays usable while other statics are destroyed at
// exit. It is installed as the compounding state source in the same one-time initialization.
BacktestCompoundingState& BacktestCompoundingState::shared() {
  static BacktestCompoundingState* state = [] {
    auto* created = new BacktestCompoundingState();
    installCompoundingStateSource(created);
    return created;
  }();
  return *state;
}

BacktestCompoundingState::BacktestCompoundingState(const TradingSettingsStore* settings)
    : settings_(settings) {}

// A store given to the constructor takes the place of the shared one.
BacktestCompoundingState::Inputs BacktestCompoundingState::readSettings() const {
  const TradingSettingsStore& s = settings_ ? *settings_ : TradingSettingsStore::shared();
  return Inputs{s.backtestCompoundingPeriod.get(), s.backtestCompoundingAllocation.get(),
                s.backtestCompoundTaxMode.get(),   s.backtestCompoundingAggressionPercent.get(),
                s.tradeNotionalUSD.get(),          s.capitalLimitUSD.get()};
}

// Takes the starting amounts from the settings as they are; the clamps apply only once a step
// changes them.
void BacktestCompoundingState::resetForRun() {
  const Inputs in = readSettings();
  std::lock_guard lock(mutex_);
  setTradeNotional(in.tradeNotionalUSD);
  initialTradeNotionalUSD_ = in.tradeNotionalUSD;
  setCapitalLimit(in.capitalLimitUSD);
  initialCapitalLimitUSD_ = in.capitalLimitUSD;
  cardNotionals_.clear();
  capSteps_.clear();
  stepTimes_.clear();
  stepCaps_.clear();
  capStepsInTimeOrder_ = true;
  // A starting step before all others makes a lookup ahead of the first real step find the initial
  // cap. It is not counted in compoundStepCount_, and makeSnapshot leaves it out.
  appendStep(CompoundCapStep{kDistantPast, in.capitalLimitUSD, in.tradeNotionalUSD, 0, 0, 0, 0});
  cardRealizedAtLastPeriodEnd_ = 0;
  cardActivePeriodKey_.reset();
  activeSpan_.reset();
  compoundStepCount_ = 0;
  totalProfitReinvested_ = 0;
  totalAfterTaxReinvested_ = 0;
  calendarYearNetPretax_ = 0;
  activeCalendarYear_.reset();
  totalTaxPaid_ = 0;
  totalCashWithdrawn_ = 0;
  // Set last, with release order, once every field holds its starting value.
  runActive_.store(true, std::memory_order_release);
}

// realizedPnL is the running total since the start, not the profit of one candle. A period is
// booked only when a candle of another period arrives; the first candle merely notes its period.
void BacktestCompoundingState::recordRealizedPnL(Date date, int64_t symbolCount, double realizedPnL) {
  if (!runActive() || symbolCount <= 0) return;
  const TradingSettingsStore& s = settings_ ? *settings_ : TradingSettingsStore::shared();
  const BacktestCompoundingPeriod period = s.backtestCompoundingPeriod.get();
  if (period == BacktestCompoundingPeriod::off || isBacktestRunAllRunning()) return;

  std::lock_guard lock(mutex_);
  // Most candles fall inside the period already running: no calendar work for them.
  if (activeSpan_ && activeSpanPeriod_ == period && activeSpan_->contains(date)) return;
  // The calendar functions below need a real time, so a candle without one changes nothing.
  if (!std::isfinite(date.epoch())) return reportNonFinite("candle time", date);

  const TimeZone zone = TimeZone::local();
  std::optional<CompoundingPeriodSpan> span = compoundingPeriodSpan(date, period, zone);
  // Without a span the key alone tells periods apart, and each later candle takes the slow path
  // again.
  std::string key = span ? span->key : compoundingPeriodKey(date, period, zone);
  // Keeps the period setting along with the span: after a change of that setting the old span must
  // not answer for the new kind of period. It moves key and span away, so it runs after their last
  // use.
  auto remember = [&] {
    cardActivePeriodKey_ = std::move(key);
    activeSpan_ = std::move(span);
    activeSpanPeriod_ = period;
  };
  if (!cardActivePeriodKey_ || key == *cardActivePeriodKey_) return remember();

  // Booked before the new key is remembered, because bookPeriodEnd takes the year from the key of
  // the period that ended.
  bookPeriodEnd(readSettings(), date, symbolCount, realizedPnL);
  remember();
}

void BacktestCompoundingState::bookPeriodEnd(const Inputs& in, Date date, int64_t symbolCount,
                                             double realizedPnL) {
  // With 1500 realized at the last period end and 2500 now, this period earned 1000.
  const double diff = realizedPnL - cardRealizedAtLastPeriodEnd_;
  if (!std::isfinite(diff)) {
    // Keep the last good baseline: the next period end books what this one could not.
    return reportNonFinite("realized P/L", date);
  }
  if (diff != 0) {
    // The ended period's key decides the year, since the candle's date may already lie in the next
    // one. The date serves only when the key yields no year.
    const int year =
        calendarYearOfPeriodKey(cardActivePeriodKey_).value_or(TimeZone::local().components(date).year);
    // The finished year is taxed before this period's profit is added. Both steps carry the same
    // date, and a lookup takes the later one, so it sees the cap after both.
    if (activeCalendarYear_ && *activeCalendarYear_ != year) {
      applyYearEndTaxLocked(in, date, symbolCount, calendarYearNetPretax_);
      calendarYearNetPretax_ = 0;
    }
    double reinvest = diff;
    // Only a gain is split: at 50 percent, 1000 earned puts 500 into the cap and 500 into
    // withdrawn cash. A loss of 300 lowers the cap by the full 300. At 100 percent the gain is
    // passed on unmultiplied.
    if (diff > 0) {
      const double share = static_cast<double>(in.aggressionPercent) / 100.0;
      if (share < 0.999) reinvest = share * diff;
    }
    applyCompoundStepLocked(in, nullptr, symbolCount, date, reinvest, reinvest, 0, diff - reinvest);
    totalCashWithdrawn_ += diff - reinvest;
    // The year's net takes the whole difference, so the withdrawn share is taxed too.
    calendarYearNetPretax_ += diff;
    activeCalendarYear_ = year;
  }
  cardRealizedAtLastPeriodEnd_ = realizedPnL;
}

double BacktestCompoundingState::applyYearEndTax(Date date, int64_t symbolCount, double netPretax) {
  const Inputs in = readSettings();
  std::lock_guard lock(mutex_);
  return applyYearEndTaxLocked(in, date, symbolCount, netPretax);
}

// Returns the tax booked, or 0 when none is due. The tax lowers the cap and the trade amount like
// a loss, but counts as tax paid, with no profit reinvested.
double BacktestCompoundingState::applyYearEndTaxLocked(const Inputs& in, Date date, int64_t symbolCount,
                                                       double netPretax) {
  // Written as a negation so that NaN ends here too; only an infinite gain goes on to the report
  // below.
  if (in.taxMode == BacktestCompoundTaxMode::off || !(netPretax > 0)) return 0;
  if (!std::isfinite(netPretax)) {
    reportNonFinite("year net", date);
    return 0;
  }
  const double rate =
      in.taxMode == BacktestCompoundTaxMode::businessIncome ? kBusinessIncomeTaxRate : kCapitalGainsTaxRate;
  const double tax = netPretax * rate;
  // Less than half a dollar rounds to no dollars, so neither a step nor the tax total records it.
  if (tax < 0.5) return 0;
  applyCompoundStepLocked(in, nullptr, symbolCount, date, -tax, 0, tax, 0);
  totalTaxPaid_ += tax;
  return tax;
}

void BacktestCompoundingState::applyCompoundStep(const std::map<std::string, double>* perCardAmounts,
                                                 int64_t symbolCount, Date date, double amount,
                                                 double profitReinvested, double taxPaid,
                                                 double cashWithdrawn) {
  const Inputs in = readSettings();
  std::lock_guard lock(mutex_);
  applyCompoundStepLocked(in, perCardAmounts, symbolCount, date, amount, profitReinvested, taxPaid,
                          cashWithdrawn);
}

// Moves the cap by the whole amount and the trade amount by its share per symbol: 1000 over 4
// symbols adds 1000 to the cap and 250 to each trade. Both are clamped, so near a limit they move
// by less.
void BacktestCompoundingState::applyCompoundStepLocked(const Inputs& in,
                                                       const std::map<std::string, double>* perCardAmounts,
                                                       int64_t symbolCount, Date date, double amount,
                                                       double profitReinvested, double taxPaid,
                                                       double cashWithdrawn) {
  if (symbolCount <= 0) return;
  if (!std::isfinite(amount) || !std::isfinite(profitReinvested) || !std::isfinite(taxPaid) ||
      !std::isfinite(cashWithdrawn))
    return reportNonFinite("compound amount", date);
  const bool hasPerCard = perCardAmounts && !perCardAmounts->empty();
  const double n = static_cast<double>(symbolCount);

  // An amount that rounds to nothing makes no step, unless cards bring their own: plus 400 and
  // minus 400 cancel in the cap but still move the two cards.
  const int64_t a = roundWholeDollars(amount);
  if (a != 0)
    setCapitalLimit(clampCap(saturatingAdd(capitalLimitUSD(), a)));
  else if (!hasPerCard)
    return;

  auto shiftShared = [&](int64_t d) {
    setTradeNotional(clampNotional(saturatingAdd(tradeNotionalUSD(), d)));
  };
  if (in.allocation == BacktestCompoundingAllocation::sharedEqual) {
    if (const int64_t d = roundWholeDollars(amount / n); d != 0) shiftShared(d);
  } else {
    if (hasPerCard) {
      for (const auto& [card, cardAmount] : *perCardAmounts) {
        if (!std::isfinite(cardAmount)) continue;
        const int64_t d = roundWholeDollars(cardAmount / n);
        if (d == 0) continue;
        // A card starts from the run's initial trade amount the first time it moves; later steps
        // build on what it has.
        auto [it, inserted] = cardNotionals_.try_emplace(card, initialTradeNotionalUSD_);
        it->second = clampNotional(saturatingAdd(it->second, d));
      }
    } else if (const int64_t d = roundWholeDollars(amount / n); d != 0) {
      shiftShared(d);
      // Cards with an amount of their own move along. Once there are such cards, the average below
      // replaces the shared value just shifted.
      for (auto& [card, notional] : cardNotionals_) notional = clampNotional(saturatingAdd(notional, d));
    }
    if (!cardNotionals_.empty()) {
      int64_t sum = 0;
      for (const auto& [card, notional] : cardNotionals_) sum += notional;
      // The shared amount becomes the cards' average in whole dollars: 5250 and 4901 give 5075,
      // the fraction dropped.
      setTradeNotional(sum / static_cast<int64_t>(cardNotionals_.size()));
    }
  }

  // Records the cap and trade amount after the change. The after-tax figure is the rounded cap
  // movement before clamping: reinvesting 500 and then paying 200 tax leaves 500 in the profit
  // total and 300 in the after-tax total.
  appendStep(CompoundCapStep{date, capitalLimitUSD(), tradeNotionalUSD(), roundWholeDollars(profitReinvested),
                             a, roundWholeDollars(taxPaid), roundWholeDollars(cashWithdrawn)});
  compoundStepCount_ += 1;
  totalProfitReinvested_ += profitReinvested;
  totalAfterTaxReinvested_ += static_cast<double>(a);
}

// The three vectors share their indexes and must grow together. The negated comparison also clears
// the order flag for a NaN time, which the binary search could not handle; equal times keep it.
void BacktestCompoundingState::appendStep(const CompoundCapStep& step) {
  if (!stepTimes_.empty() && !(step.timestamp.epoch() >= stepTimes_.back())) capStepsInTimeOrder_ = false;
  capSteps_.push_back(step);
  stepTimes_.push_back(step.timestamp.epoch());
  stepCaps_.push_back(step.capitalLimitUSD);
}

// Period, tax mode, allocation and percentage come from the settings at the time of this call, the
// amounts and totals from the run.
BacktestCompoundingSnapshot BacktestCompoundingState::makeSnapshot() const {
  const Inputs in = readSettings();
  std::lock_guard lock(mutex_);
  BacktestCompoundingSnapshot snapshot;
  snapshot.period = in.period;
  snapshot.taxMode = in.taxMode;
  snapshot.allocation = in.allocation;
  snapshot.aggressionPercent = in.aggressionPercent;
  snapshot.initialCapitalLimitUSD = initialCapitalLimitUSD_;
  snapshot.finalCapitalLimitUSD = capitalLimitUSD();
  snapshot.initialTradeNotionalUSD = initialTradeNotionalUSD_;
  snapshot.finalTradeNotionalUSD = tradeNotionalUSD();
  snapshot.compoundStepCount = compoundStepCount_;
  snapshot.totalProfitReinvested = totalProfitReinvested_;
  snapshot.totalAfterTaxReinvested = totalAfterTaxReinvested_;
  snapshot.totalCashWithdrawn = totalCashWithdrawn_;
  snapshot.totalTaxPaid = totalTaxPaid_;
  for (const auto& step : capSteps_)
    if (step.timestamp != kDistantPast) snapshot.steps.push_back(step);
  return snapshot;
}

// With compounding off, or before any step exists, the answer is the limit in the settings.
double BacktestCompoundingState::lookUpCapitalLimit(Date date) const {
  const TradingSettingsStore& s = settings_ ? *settings_ : TradingSettingsStore::shared();
  const bool compounding = s.backtestCompoundingPeriod.get() != BacktestCompoundingPeriod::off;
  {
    std::lock_guard lock(mutex_);
    if (compounding && !stepTimes_.empty()) {
      const double t = date.epoch();
      if (std::isnan(t)) return static_cast<double>(stepCaps_.front());
      if (capStepsInTimeOrder_) {
        // The last step at or before t, searched without branches (entry times arrive in no
        // order a predictor could learn); before every step, the first step's cap.
        const double* base = stepTimes_.data();
        size_t n = stepTimes_.size();
        // For times 0, 10, 20, 30 and t = 25: half = 2 moves base to 20, then half = 1 finds 30
        // too late, so the cap of step 20 is returned. Taking off only half keeps the extra
        // element of an odd count in the search.
        while (n > 1) {
          const size_t half = n / 2;
          base = base[half] <= t ? base + half : base;
          n -= half;
        }
        return static_cast<double>(stepCaps_[static_cast<size_t>(base - stepTimes_.data())]);
      }
      // Out of order, the step booked last among those at or before t wins, not the one with the
      // latest time.
      int64_t result = stepCaps_.front();
      for (size_t i = 0; i < stepTimes_.size(); ++i)
        if (stepTimes_[i] <= t) result = stepCaps_[i];
      return static_cast<double>(result);
    }
  }
  return static_cast<double>(s.capitalLimitUSD.get());
}

void BacktestCompoundingState::setRunActive(bool active) {
  std::lock_guard lock(mutex_);
  runActive_.store(active, std::memory_order_release);
}

void BacktestCompoundingState::setCardRealizedAtLastPeriodEnd(double realized) {
  std::lock_guard lock(mutex_);
  cardRealizedAtLastPeriodEnd_ = realized;
}

void BacktestCompoundingState::setCardActivePeriodKey(std::optional<std::string> key) {
  std::lock_guard lock(mutex_);
  cardActivePeriodKey_ = std::move(key);
  // The old span could still contain the next candle and skip the comparison with the key set
  // here.
  activeSpan_.reset();
}

int64_t BacktestCompoundingState::compoundStepCount() const {
  std::lock_guard lock(mutex_);
  return compoundStepCount_;
}
double BacktestCompoundingState::totalProfitReinvested() const {
  std::lock_guard lock(mutex_);
  return totalProfitReinvested_;
}
double BacktestCompoundingState::totalAfterTaxReinvested() const {
  std::lock_guard lock(mutex_);
  return totalAfterTaxReinvested_;
}
int64_t BacktestCompoundingState::initialCapitalLimitUSD() const {
  std::lock_guard lock(mutex_);
  return initialCapitalLimitUSD_;
}
int64_t BacktestCompoundingState::initialTradeNotionalUSD() const {
  std::lock_guard lock(mutex_);
  return initialTradeNotionalUSD_;
}
// A copy, so the caller can walk it while a run adds steps. Unlike the snapshot's list, it
// includes the starting step.
std::vector<CompoundCapStep> BacktestCompoundingState::capSteps() const {
  std::lock_guard lock(mutex_);
  return capSteps_;
}
// Holds only cards that have moved by an amount of their own.
std::map<std::string, int64_t> BacktestCompoundingState::cardNotionals() const {
  std::lock_guard lock(mutex_);
  return cardNotionals_;
}
double BacktestCompoundingState::cardRealizedAtLastPeriodEnd() const {
  std::lock_guard lock(mutex_);
  return cardRealizedAtLastPeriodEnd_;
}
std::optional<std::string> BacktestCompoundingState::cardActivePeriodKey() const {
  std::lock_guard lock(mutex_);
  return cardActivePeriodKey_;
}
double BacktestCompoundingState::calendarYearNetPretax() const {
  std::lock_guard lock(mutex_);
  return calendarYearNetPretax_;
}
// Empty until a period with a profit or loss has been booked.
std::optional<int> BacktestCompoundingState::activeCalendarYear() const {
  std::lock_guard lock(mutex_);
  return activeCalendarYear_;
}
double BacktestCompoundingState::totalTaxPaid() const {
  std::lock_guard lock(mutex_);
  return totalTaxPaid_;
}
double BacktestCompoundingState::totalCashWithdrawn() const {
  std::lock_guard lock(mutex_);
  return totalCashWithdrawn_;
}

}  // namespace brevants
