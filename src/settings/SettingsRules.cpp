/*
 * Turns the current settings into the limits and amounts used for trading, and into one-line
 * descriptions of them. The store's modeSummary picks one of two text builders, which share small
 * helpers that return nothing when a part does not apply. The capital cap follows one path:
 * currentCapitalCapUSD separates card replays from live use, and the live side takes the lower of
 * the fixed limit and what the broker's cash allows. compoundingReplayActive is the common gate
 * that switches both the cap and the per-trade amount to the compounding run's figures.
 */
#include "settings/SettingsRules.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/Clock.h"
#include "platform/Console.h"
#include "settings/CapitalSources.h"
#include "settings/SettingsTexts.h"
#include "settings/TradingSettingsStore.h"
#include "settings/WholeDollars.h"
#include "storage/ProductIdentity.h"

namespace brevants {

namespace {

// Puts the separator between parts only, so one part comes back unchanged and an empty list gives
// an empty string.
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

// Scaling in concerns positions after the first, so with fewer than two allowed per card the step
// has no effect and is left out.
std::optional<std::string> scaleInPart(const TradingSettingsStore& s) {
  if (s.scaleInStepPercent.get() <= 0 || s.maxOpenPositionsPerCard.get() < 2) return std::nullopt;
  return fmt::format("scale-in +{}%", s.scaleInStepPercent.get());
}

std::optional<std::string> entrySpacingPart(const TradingSettingsStore& s) {
  if (s.maxOpenPositionsPerCard.get() < 2) return std::nullopt;
  // One week is the default spacing and gets no text; the wider spacings are spelled out.
  switch (s.entrySpacing.get()) {
    case EntrySpacing::week:
      return std::nullopt;
    case EntrySpacing::twoWeeks:
      return "entries ≥2 weeks apart";
    case EntrySpacing::month:
      return "entries ≥1 month apart";
    case EntrySpacing::quarter:
      return "entries ≥1 quarter apart";
  }
  return std::nullopt;
}

// The options part of the hold form: only in the backtesting edition with an expiry set.
std::optional<std::string> optionsHoldPart() {
  if (!isBacktestEdition()) return std::nullopt;
  // Expiries other than 3, 6 and 12 months, 0 included, give no text. The factors repeat those in
  // optionsMultiplierLabel, so change both together.
  switch (TradingSettingsStore::shared().holdExpiryMonths.get()) {
    case 3:
      return fmt::format(" · expire 3 months · Ω≈{:.1f}× · options β", 5.0);
    case 6:
      return fmt::format(" · expire 6 months · Ω≈{:.1f}× · options β", 3.5);
    case 12:
      return fmt::format(" · expire 1 year · Ω≈{:.1f}× · options β", 2.5);
    default:
      return std::nullopt;
  }
}

// A period that is not monthly reads as "Quarterly", even off, so the caller has to check for off
// first, as bracketSummary does.
std::string compoundingPart(const TradingSettingsStore& s) {
  std::string part =
      s.backtestCompoundingPeriod.get() == BacktestCompoundingPeriod::monthly ? "Monthly" : "Quarterly";
  part += " compound · ";
  part += s.backtestCompoundingAllocation.get() == BacktestCompoundingAllocation::sharedEqual ? "shared"
                                                                                              : "per-card";
  // Full reinvestment (100) goes unmentioned; 95 adds " · reinvest 95%".
  if (s.backtestCompoundingAggressionPercent.get() <= 99)
    part += fmt::format(" · reinvest {}%", s.backtestCompoundingAggressionPercent.get());
  switch (s.backtestCompoundTaxMode.get()) {
    case BacktestCompoundTaxMode::off:
      break;
    case BacktestCompoundTaxMode::capitalGains:
      part += " · CG ~23%";
      break;
    case BacktestCompoundTaxMode::businessIncome:
      part += " · biz ~46%";
      break;
  }
  return part;
}

// Grows one string in which each added part brings its own leading separator. With the snapshot
// defaults outside the backtesting edition it starts "Longs only · hold until profit · max 2
// open/card · $1600/trade · cap ~$50k".
std::string holdUntilProfitSummary(const TradingSettingsStore& s) {
  std::string text =
      s.allowShorts.get() ? "Hold until profit · no stop-loss" : "Longs only · hold until profit";
  const auto options = optionsHoldPart();
  if (options) text += *options;
  text += fmt::format(" · max {} open/card · ${}/trade", s.maxOpenPositionsPerCard.get(),
                      s.tradeNotionalUSD.get());
  // The helpers return optionals so that a part that does not apply leaves no stray separator
  // behind.
  for (const auto& part : {scaleInPart(s), entrySpacingPart(s),
                           minimumHoldSummary(s.minimumHold.get(), s.minimumHoldAllowsTakeProfit.get()),
                           optionsMultiplierLabel()})
    if (part) text += " · " + *part;
  // The bankroll is mentioned only when the options text was added above.
  if (options && s.perCardBankrollEnabled.get())
    text += fmt::format(" · starting bankroll ${}", s.perCardBankrollUSD.get());
  // Rounded to whole thousands, hence the "~": a limit of 25,050 shows as "cap ~$25k".
  if (s.capitalLimitEnabled.get()) text += fmt::format(" · cap ~${:.0f}k", s.capitalLimitUSD.get() / 1000.0);
  if (s.restrictToBrokerCashEnabled.get()) text += " · IBKR cash floor";
  if (s.volumeFilterEnabled.get()) text += fmt::format(" · vol > {:.1f}×SMA{}", s.volumeMultiplier.get(), 20);
  if (s.tradingHoursEnabled.get())
    text += " · hours " + entryWindowLabel(s.tradingHoursStartMinutes.get(), s.tradingHoursEndMinutes.get());
  text += " · patterns " + enabledPatternsSummary(s.enabledPatterns.get());
  return text;
}

// Collects the parts in a list and joins them at the end. Short-side levels appear only when
// shorts are allowed.
std::string bracketSummary(const TradingSettingsStore& s) {
  std::vector<std::string> parts{"Bracket SL/TP", s.allowShorts.get() ? "long + short" : "longs only"};
  parts.push_back(
      fmt::format("L SL {:.2f} / TP {:.2f}", s.longStopLossBase.get(), s.longTakeProfitBase.get()));
  if (s.allowShorts.get())
    parts.push_back(
        fmt::format("S SL {:.2f} / TP {:.2f}", s.shortStopLossBase.get(), s.shortTakeProfitBase.get()));
  if (s.timeBasedExitEnabled.get()) parts.push_back(fmt::format("time exit {}c", s.timeExitCandles.get()));
  if (auto hold = minimumHoldSummary(s.minimumHold.get(), s.minimumHoldAllowsTakeProfit.get()))
    parts.push_back(*hold);
  parts.push_back(fmt::format("max {} open/card", s.maxOpenPositionsPerCard.get()));
  parts.push_back(fmt::format("${}/trade", s.tradeNotionalUSD.get()));
  for (const auto& part : {scaleInPart(s), entrySpacingPart(s), optionsMultiplierLabel()})
    if (part) parts.push_back(*part);
  if (s.capitalLimitEnabled.get())
    parts.push_back(fmt::format("cap ~${:.0f}k", s.capitalLimitUSD.get() / 1000.0));
  if (s.restrictToBrokerCashEnabled.get()) parts.push_back("IBKR cash floor");
  // This check keeps the off period away from compoundingPart, which has no wording for it.
  if (s.backtestCompoundingPeriod.get() != BacktestCompoundingPeriod::off)
    parts.push_back(compoundingPart(s));
  if (s.volumeFilterEnabled.get())
    parts.push_back(fmt::format("vol > {:.1f}×SMA{}", s.volumeMultiplier.get(), 20));
  if (s.tradingHoursEnabled.get())
    parts.push_back("hours " +
                    entryWindowLabel(s.tradingHoursStartMinutes.get(), s.tradingHoursEndMinutes.get()));
  parts.push_back("patterns " + enabledPatternsSummary(s.enabledPatterns.get()));
  return joined(parts, " · ");
}

// Empty when no cash source is set or the source has no reading. A reading may also exist without
// usable cash, and callers treat that as a separate case.
std::optional<BrokerCashReading> brokerCashFor(const TradingSettingsStore& s) {
  const BrokerCashSource* source = brokerCashSource();
  if (!source) return std::nullopt;
  return source->brokerCash(s.tradeNotionalUSD.get(), now());
}

// The order matters: the source is checked for null before it is asked whether a run is active.
// Callers rely on a true result to use compoundingStateSource() without checking it again.
bool compoundingReplayActive(const TradingSettingsStore& s) {
  const CompoundingStateSource* state = compoundingStateSource();
  return isReplayingCardBacktestOnThisThread() && state && state->runActive() &&
         s.backtestCompoundingPeriod.get() != BacktestCompoundingPeriod::off;
}

}  // namespace

std::string TradingSettingsStore::modeSummary() const {
  return holdUntilProfit.get() ? holdUntilProfitSummary(*this) : bracketSummary(*this);
}

// An empty result means no cap. With a limit of $50,000, $12,000 deployed and $8,000 usable cash,
// the cash cap is 20,000, and that lower figure wins. Without usable cash the broker restriction
// adds nothing, leaving the settings limit if it is on.
std::optional<int64_t> TradingSettingsStore::effectiveLiveCapitalCap(double deployedUSD) const {
  std::optional<int64_t> cap;
  if (capitalLimitEnabled.get()) cap = capitalLimitUSD.get();
  if (restrictToBrokerCashEnabled.get()) {
    if (const auto broker = brokerCashFor(*this); broker && broker->usableCash) {
      // The cap bounds total deployed capital, so money already at work is added to the cash still
      // free. A negative sum becomes a cap of 0, which is still a cap and not the same as none.
      const int64_t cashCap = std::max<int64_t>(0, roundWholeDollars(deployedUSD + *broker->usableCash));
      cap = cap ? std::min(*cap, cashCap) : cashCap;
    }
  }
  return cap;
}

// Names the cap and what it came from, such as "cap $20000 · settings $50000 / IBKR cash $8000".
// The cash shown is the broker's own figure, without the deployed amount that went into the cap.
std::string TradingSettingsStore::capitalCapDescription(double deployedUSD) const {
  const auto cap = effectiveLiveCapitalCap(deployedUSD);
  // With only the broker restriction on and no usable cash, the text ends here as "none", so the
  // explanations below appear only beside a settings limit.
  if (!cap) return "none";
  std::vector<std::string> parts;
  if (capitalLimitEnabled.get()) parts.push_back(fmt::format("settings ${}", capitalLimitUSD.get()));
  if (restrictToBrokerCashEnabled.get()) {
    const auto broker = brokerCashFor(*this);
    // Tells apart a usable reading, no reading at all, a reading without usable cash older than
    // 7200 seconds (two hours), and a newer one without usable cash.
    if (broker && broker->usableCash)
      parts.push_back(fmt::format("IBKR cash ${:.0f}", *broker->usableCash));
    else if (!broker)
      parts.push_back("IBKR cash (no snapshot)");
    else if (now().secondsSince(broker->fetchedAt) > 7200)
      parts.push_back("IBKR cash (stale — ignored)");
    else
      parts.push_back("IBKR cash (unusable — ignored)");
  }
  return fmt::format("cap ${} · {}", *cap, joined(parts, " / "));
}

std::string holdMonthsLabel(int64_t months) {
  // The first test keeps 0, which divides evenly by 12, from reading as "0Y"; 12 gives "1Y".
  if (months < 12 || months % 12 != 0) return fmt::format("{}M", months);
  return fmt::format("{}Y", months / 12);
}

// A replay on this thread never looks at live deployments or broker cash, so its result does not
// depend on the live account. Elsewhere the settings limit is returned even when no cap applies,
// so the number alone does not say whether one is in force; isCapitalCapActive reads the switches
// for that.
int64_t currentCapitalCapUSD() {
  const TradingSettingsStore& s = TradingSettingsStore::shared();
  if (isReplayingCardBacktestOnThisThread()) {
    if (compoundingReplayActive(s)) return compoundingStateSource()->capitalLimitUSD();
    return s.capitalLimitUSD.get();
  }
  const DeployedCapitalSource* deployed = deployedCapitalSource();
  // Without a source of deployed capital the total counts as 0, and the cash cap is then the
  // usable cash alone.
  const double total = deployed ? deployed->totalDeployed() : 0.0;
  return s.effectiveLiveCapitalCap(total).value_or(s.capitalLimitUSD.get());
}

double effectiveTradeNotionalUSD() {
  const TradingSettingsStore& s = TradingSettingsStore::shared();
  if (compoundingReplayActive(s)) return static_cast<double>(compoundingStateSource()->tradeNotionalUSD());
  return static_cast<double>(s.tradeNotionalUSD.get());
}

bool isOptionsModeEnabled() {
  const TradingSettingsStore& s = TradingSettingsStore::shared();
  return s.holdUntilProfit.get() && isBacktestEdition() && s.holdExpiryMonths.get() > 0;
}

double scaleInMultiplier(int64_t extraPositions) {
  return scaleInFactor(TradingSettingsStore::shared().scaleInStepPercent.get(), extraPositions);
}

// Compounds the step once per extra position: 25 % with two extra gives 1.25² = 1.5625. A zero
// step, or no extra positions, gives exactly 1.
double scaleInFactor(int64_t stepPercent, int64_t extraPositions) {
  const double step = static_cast<double>(std::clamp<int64_t>(stepPercent, 0, 100)) / 100.0;
  if (step > 0 && extraPositions > 0) return std::pow(1.0 + step, static_cast<double>(extraPositions));
  return 1.0;
}

// Looks at the switches, not at the outcome: it can be true while effectiveLiveCapitalCap is empty
// because the broker has no usable cash.
bool isCapitalCapActive() {
  const TradingSettingsStore& s = TradingSettingsStore::shared();
  return s.capitalLimitEnabled.get() || s.restrictToBrokerCashEnabled.get();
}

}  // namespace brevants
