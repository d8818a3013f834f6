/*
 * Turns a settings snapshot into the wording and the derived figures that the settings screens
 * show: the one-line summary, explanations, worked examples, suggested limits and broker cash
 * status. The functions keep no state, so a result depends on the arguments and, for candle
 * scales, on the store's fixed listing order. The summary has two shapes, hold and bracket, which
 * share the small clause helpers. Figures for scaled-in trades share one clamped step, and dollar
 * amounts computed as doubles are rounded to whole dollars as a last step.
 */
#include "ui/settings/TradingSettingsTexts.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "settings/SettingsTexts.h"

namespace brevants {

namespace {

constexpr const char* kSep = " · ";
constexpr int64_t kExampleProfit = 5000;

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
int64_t roundAway(double x) {
  return int64_t(std::llround(x));
}

std::string joined(const std::vector<std::string>& parts, const char* separator) {
  std::string out;
  for (const auto& p : parts) {
    // Tests the text so far, not the position, so an empty first part would get no separator after
    // it. An empty list gives an empty string.
    if (!out.empty()) out += separator;
    out += p;
  }
  return out;
}

std::optional<std::string> spacingLabel(EntrySpacing spacing) {
  switch (spacing) {
    case EntrySpacing::week:
      // Weekly spacing has no label, so the summary leaves it out instead of naming it.
      return std::nullopt;
    case EntrySpacing::twoWeeks:
      return "2 weeks";
    case EntrySpacing::month:
      return "1 month";
    case EntrySpacing::quarter:
      return "1 quarter";
  }
  return std::nullopt;
}

std::string taxLabel(BacktestCompoundTaxMode mode) {
  // Every mode other than business income reads as capital gains, off included, so callers must
  // rule out off first, as both do.
  return mode == BacktestCompoundTaxMode::businessIncome ? "biz ~46%" : "CG ~23%";
}

// "Monthly compound · shared · reinvest 95% · CG ~23%" / "Quarterly compound · per-card (backtest)".
std::string compoundingClause(const TradingSettingsSnapshot& d) {
  // Callers skip this clause when compounding is off; an off period would otherwise read as
  // "Monthly".
  std::string c =
      d.backtestCompoundingPeriod == BacktestCompoundingPeriod::quarterly ? "Quarterly" : "Monthly";
  c += " compound · ";
  c += d.backtestCompoundingAllocation == BacktestCompoundingAllocation::perCard ? "per-card" : "shared";
  // Full reinvestment is the unspoken case: 95 adds "reinvest 95%", 100 adds nothing.
  if (d.backtestCompoundingAggressionPercent <= 99)
    c += fmt::format(" · reinvest {}%", d.backtestCompoundingAggressionPercent);
  // The tax label takes the place of the "(backtest)" mark, so a clause carries one or the other.
  if (d.backtestCompoundTaxMode != BacktestCompoundTaxMode::off)
    c += " · " + taxLabel(d.backtestCompoundTaxMode);
  else
    c += " (backtest)";
  return c;
}

bool showsScaleIn(const TradingSettingsSnapshot& d) {
  // With a single open trade there is no later trade to enlarge, so a step alone is not worth
  // showing.
  return d.scaleInStepPercent > 0 && d.maxOpenPositionsPerCard >= 2;
}

std::optional<std::string> spacingClause(const TradingSettingsSnapshot& d) {
  // Spacing between entries is mentioned only when a card may hold two or more trades. Two weeks
  // then gives "entries ≥2 weeks apart".
  if (d.maxOpenPositionsPerCard < 2) return std::nullopt;
  auto label = spacingLabel(d.entrySpacing);
  if (!label) return std::nullopt;
  return "entries ≥" + *label + " apart";
}

std::string holdShape(const TradingSettingsSnapshot& d, bool backtestEdition) {
  std::string s = d.allowShorts ? "Hold until profit · no stop-loss" : "Longs only · hold until profit";
  bool expiry = false;
  if (backtestEdition) {
    // Stays null for any expiry other than 3, 6 or 12 months, and the expiry clause is then
    // dropped. For 6 months it reads "expire 6 months · Ω≈3.5× · options β".
    const char* span = nullptr;
    double omega = 0;
    switch (d.holdExpiryMonths) {
      case 3:
        span = "3 months", omega = 5.0;
        break;
      case 6:
        span = "6 months", omega = 3.5;
        break;
      case 12:
        span = "1 year", omega = 2.5;
        break;
      default:
        break;
    }
    if (span) {
      s += fmt::format(" · expire {} · Ω≈{:.1f}× · options β", span, omega);
      expiry = true;
    }
  }
  s += fmt::format(" · max {} open/card · ${}/trade", d.maxOpenPositionsPerCard, d.tradeNotionalUSD);
  if (showsScaleIn(d)) s += fmt::format(" · scale-in +{}%", d.scaleInStepPercent);
  if (auto spacing = spacingClause(d)) s += kSep + *spacing;
  if (auto hold = minimumHoldSummary(d.minimumHold, d.minimumHoldAllowsTakeProfit)) s += kSep + *hold;
  // The bankroll appears only beside an expiry clause, so outside the backtest edition it is left
  // out even when enabled.
  if (expiry && d.perCardBankrollEnabled) s += fmt::format(" · starting bankroll ${}", d.perCardBankrollUSD);
  // Shown in whole thousands: a limit of 12600 reads "cap ~$13k". The tilde marks the rounding.
  if (d.capitalLimitEnabled) s += fmt::format(" · cap ~${:.0f}k", double(d.capitalLimitUSD) / 1000.0);
  if (d.restrictToBrokerCashEnabled) s += " · IBKR cash floor";
  if (d.backtestCompoundingPeriod != BacktestCompoundingPeriod::off) s += kSep + compoundingClause(d);
  // The 20 is fixed in the text and not read from the draft; a multiplier of 1.5 gives "vol >
  // 1.5×SMA20".
  if (d.volumeFilterEnabled) s += fmt::format(" · vol > {:.1f}×SMA{}", d.volumeMultiplier, 20);
  if (d.tradingHoursEnabled)
    s += " · hours " + entryWindowLabel(d.tradingHoursStartMinutes, d.tradingHoursEndMinutes);
  s += " · patterns " + enabledPatternsSummary(d.enabledPatterns);
  return s;
}

std::string bracketShape(const TradingSettingsSnapshot& d) {
  // Clauses are collected and joined at the end, so an optional one can be added without caring
  // for separators. Their order here is their order on screen.
  std::vector<std::string> parts{"Bracket SL/TP", d.allowShorts ? "long + short" : "longs only"};
  parts.push_back(fmt::format("L SL {:.2f} / TP {:.2f}", d.longStopLossBase, d.longTakeProfitBase));
  // The short-side levels stay in the draft when shorts are off but are not shown.
  if (d.allowShorts)
    parts.push_back(fmt::format("S SL {:.2f} / TP {:.2f}", d.shortStopLossBase, d.shortTakeProfitBase));
  if (d.timeBasedExitEnabled) parts.push_back(fmt::format("time exit {}c", d.timeExitCandles));
  if (auto hold = minimumHoldSummary(d.minimumHold, d.minimumHoldAllowsTakeProfit)) parts.push_back(*hold);
  parts.push_back(fmt::format("max {} open/card", d.maxOpenPositionsPerCard));
  parts.push_back(fmt::format("${}/trade", d.tradeNotionalUSD));
  if (showsScaleIn(d)) parts.push_back(fmt::format("scale-in +{}%", d.scaleInStepPercent));
  if (auto spacing = spacingClause(d)) parts.push_back(*spacing);
  if (d.capitalLimitEnabled)
    parts.push_back(fmt::format("cap ~${:.0f}k", double(d.capitalLimitUSD) / 1000.0));
  if (d.restrictToBrokerCashEnabled) parts.push_back("IBKR cash floor");
  if (d.backtestCompoundingPeriod != BacktestCompoundingPeriod::off) parts.push_back(compoundingClause(d));
  if (d.volumeFilterEnabled) parts.push_back(fmt::format("vol > {:.1f}×SMA{}", d.volumeMultiplier, 20));
  if (d.tradingHoursEnabled)
    parts.push_back("hours " + entryWindowLabel(d.tradingHoursStartMinutes, d.tradingHoursEndMinutes));
  parts.push_back("patterns " + enabledPatternsSummary(d.enabledPatterns));
  return joined(parts, kSep);
}

int64_t halfWatchlist(int64_t n) {
  // Half the list, rounded up and never below 1: 5 symbols give 3, 4 give 2, and an empty list
  // gives 1, so limits built on it do not fall to zero.
  return n < 1 ? 1 : (n + 1) / 2;
}

double scaleStep(int64_t stepPercent) {
  // Percent becomes a fraction between 0 and 1: 25 gives 0.25, while 150 is held at 1.0, which
  // means doubling from trade to trade.
  return double(std::clamp<int64_t>(stepPercent, 0, 100)) / 100.0;
}

}  // namespace

std::string settingsSummary(const TradingSettingsSnapshot& draft, bool backtestEdition) {
  // The bracket summary takes no edition flag, because expiry and bankroll appear only in the hold
  // shape.
  return draft.holdUntilProfit ? holdShape(draft, backtestEdition) : bracketShape(draft);
}

std::string settingsLockMessage(bool runAllRunning, int64_t runningCardCount) {
  // A running backtest takes precedence over the bots message. One running card is enough, even
  // when no full run is in progress.
  if (runAllRunning || runningCardCount > 0)
    return "A backtest is running — you can review these settings, but controls are locked until it "
           "finishes.";
  return "Bots are running — stop and restart the app to change settings.";
}

// Adds up the sizes of all trades a card may hold, in units of the first: 1 + (1+s) + (1+s)² and
// so on. Three trades at 10% give 1 + 1.1 + 1.21 = 3.31; without a step the result is simply the
// number of trades.
double totalScaleInFactor(int64_t maxOpen, int64_t stepPercent) {
  const double s = scaleStep(stepPercent);
  // Zero or one open trade counts as one full trade, so the factor is never below 1.
  if (maxOpen < 2) return 1;
  double factor = 1;
  for (int64_t k = 1; k <= maxOpen - 1; ++k) factor += s > 0 ? std::pow(1 + s, double(k)) : 1.0;
  return factor;
}

int64_t maxDeployedPerCard(const TradingSettingsSnapshot& d) {
  // Rounded once, after the multiplication: 3.31 × $500 = $1655. The total can therefore differ by
  // a few dollars from a sum of individually rounded trade sizes.
  return roundAway(totalScaleInFactor(d.maxOpenPositionsPerCard, d.scaleInStepPercent) *
                   double(d.tradeNotionalUSD));
}

// The index counts from 0, the first trade, which keeps the base size. At $500 and 10%, index 2
// gives 500 × 1.21 = "$605".
std::string scaleInTradeSize(const TradingSettingsSnapshot& d, int64_t index) {
  const double s = scaleStep(d.scaleInStepPercent);
  const double multiplier = (s == 0 || index == 0) ? 1.0 : std::pow(1 + s, double(index));
  return fmt::format("${}", roundAway(double(d.tradeNotionalUSD) * multiplier));
}

std::string scaleInExplanation(const TradingSettingsSnapshot& d) {
  if (d.scaleInStepPercent <= 0)
    return "Each extra open trade on a card is sized the same as the first. Raise this to put more money "
           "into a "
           "card while its earlier trades are still open.";
  std::vector<std::string> sizes;
  // Lists one size for each trade the card may hold; three trades of $500 at 10% read "$500 → $550
  // → $605".
  for (int64_t i = 0; i < d.maxOpenPositionsPerCard; ++i) sizes.push_back(scaleInTradeSize(d, i));
  return "Trade sizes while earlier trades on the card are still open: " + joined(sizes, " → ") +
         ". Sizing resets as trades close. Live, backtest, and capital cap all use the larger size.";
}

std::string entrySpacingExplanation(EntrySpacing spacing) {
  switch (spacing) {
    case EntrySpacing::week:
      return "A card won’t open two new trades in the same calendar week (Mon–Sun).";
    case EntrySpacing::twoWeeks:
      return "A card waits at least 14 days after its last entry before opening another trade.";
    case EntrySpacing::month:
      return "A card waits at least 1 month after its last entry before opening another trade.";
    case EntrySpacing::quarter:
      return "A card waits at least 3 months after its last entry before opening another trade.";
  }
  // Reached only by a value outside the enum; the empty text then shows no explanation.
  return {};
}

int64_t suggestedCapitalLimit(int64_t watchlistCount, const TradingSettingsSnapshot& d) {
  // Full use of a card times half the watchlist: with a factor of 3.31, $500 per trade and 5
  // symbols, 1655 × 3 = $4965.
  return roundAway(totalScaleInFactor(d.maxOpenPositionsPerCard, d.scaleInStepPercent) *
                   double(d.tradeNotionalUSD) * double(halfWatchlist(watchlistCount)));
}

std::string capitalFormulaText(int64_t watchlistCount, const TradingSettingsSnapshot& d) {
  std::string a;
  // The opposite of the scale-in test used by the summary: without growing sizes the plain product
  // is exact, otherwise the text shows the card's total. That total is already rounded, whereas
  // the suggested limit rounds only its final product, so with large watchlists multiplying the
  // shown figures may miss it slightly.
  if (d.scaleInStepPercent <= 0 || d.maxOpenPositionsPerCard < 2)
    a = fmt::format("${}/trade × {} open/card", d.tradeNotionalUSD, d.maxOpenPositionsPerCard);
  else
    a = fmt::format("${}/card ({} open, +{}% each)", maxDeployedPerCard(d), d.maxOpenPositionsPerCard,
                    d.scaleInStepPercent);
  return fmt::format("Formula: {} × {} symbols (½ of {}-symbol watchlist)", a, halfWatchlist(watchlistCount),
                     watchlistCount);
}

int64_t matchingBankroll(const TradingSettingsSnapshot& d) {
  const int64_t open = std::max<int64_t>(d.maxOpenPositionsPerCard, 1);
  // Three trades of $500 give $1500. An open count below 1 is taken as 1, and the result is held
  // between $100 and $250000. The scale-in step plays no part in this product.
  return std::clamp<int64_t>(open * d.tradeNotionalUSD, 100, 250000);
}

std::string bankrollExplanation(const TradingSettingsSnapshot& d) {
  // Only the compounding period decides between the texts; allocation and tax mode do not matter
  // here.
  if (d.backtestCompoundingPeriod == BacktestCompoundingPeriod::off)
    return "Each symbol×TF starts with this cash. New entries need cash ≥ $/trade; wins return premium + P/L "
           "on "
           "that card, so a broke sleeve folds until cash recovers. With compounding on, Pass 1 maps signals "
           "and "
           "Pass 2 enforces bankroll against the growing $/trade (plus shared top-ups). Suggest ≈ max open × "
           "$/trade.";
  return "Each symbol×TF starts with this cash. Run All Pass 1 only maps signals (no bankroll folds). Pass 2 "
         "applies it for real: entry needs cash ≥ the compounded $/trade, closes return that premium, and "
         "each "
         "compound period tops up sleeves from the shared book (Shared) or that card’s own P/L (Per card). "
         "Suggest ≈ max open × $/trade.";
}

int64_t runAllCardCount(const TradingSettingsSnapshot& d, int64_t watchlistCount) {
  int64_t known = 0;
  // Counts enabled scales through the store's list, so a name in the set that the store does not
  // know adds nothing. Three known scales and 20 symbols make 60 cards.
  for (const auto& g : TradingSettingsStore::granularityOrder()) known += d.enabledGranularities.count(g);
  return known * watchlistCount;
}

// The order of the tests matters: age is reported first, since an old snapshot explains the pause
// whatever its amount says. The last sentence covers zero, negative, absent and non-finite
// amounts.
std::string brokerCashPauseReason(const BrokerAccountSnapshot& snapshot, Date now) {
  const auto& money = snapshot.moneyLeft;
  // An absent amount, NaN or infinity counts as not finite and is shown as a dash instead of a
  // number.
  const bool finite = money && std::isfinite(*money);
  // A negative figure, negative zero included, reads as $0 (never "$-0").
  const std::string moneyText = finite ? fmt::format("${:.0f}", *money > 0 ? *money : 0.0) : "—";
  const double elapsed = now.secondsSince(snapshot.fetchedAt);
  // The limit is two hours in seconds; exactly 7200 is not yet stale.
  if (elapsed > 7200) return "snapshot is stale (" + ageText(snapshot, now) + ")";
  if (finite && *money > 0)
    return "Available funds " + moneyText +
           " looks inconsistent with a flat account — refresh Account Snapshot";
  return "Available funds is " + moneyText + " (likely from a full book — refresh after flattening)";
}

BrokerCashStatus brokerCashStatus(const std::optional<BrokerAccountSnapshot>& snapshot,
                                  std::optional<double> usable, double deployed,
                                  const TradingSettingsSnapshot& d, Date now) {
  // Must come first, because the next branch dereferences the snapshot. The flag beside the text
  // is true in the two cases where the cash floor does not apply, and false once a live cap can be
  // given.
  if (!snapshot)
    return {
        "No Account Snapshot yet — pull IBKR account once so cash is known. Until then only the settings "
        "limit (if on) applies.",
        true};
  if (!usable)
    return {"IBKR cash floor paused — " + brokerCashPauseReason(*snapshot, now) +
                ". Only the settings limit (if on) applies until you Refresh.",
            true};
  // Cash already deployed by the bots counts towards the budget. It is rounded after adding, so
  // $1200.4 free and $800.3 deployed show as 1200 and 800 but make a budget of 2001.
  const int64_t budget = roundAway(*usable + deployed);
  // The settings limit can only lower the cap: with a budget of 2001, a limit of 1500 gives 1500
  // and a limit of 5000 gives 2001.
  const int64_t cap = d.capitalLimitEnabled ? std::min(d.capitalLimitUSD, budget) : budget;
  const char* suffix = d.capitalLimitEnabled ? " (min of cash budget + settings)" : " (cash budget only)";
  return {fmt::format("Last pull: ${:.0f} free + ${:.0f} bot deployed → cash budget ${} → live cap ${}{}.",
                      *usable, deployed, budget, cap, suffix),
          false};
}

std::string historyDepthLabel(int64_t months) {
  // Only whole years are shown as years: 18 stays "18 months", 12 is "1 year" and 24 is "2 years".
  if (months % 12 != 0) return fmt::format("{} months", months);
  if (months == 12) return "1 year";
  return fmt::format("{} years", months / 12);
}

std::string aggressionExplanation(const TradingSettingsSnapshot& d) {
  const int64_t a = d.backtestCompoundingAggressionPercent;
  // The percentage applies to profits in both texts; they differ in whose trade size moves, the
  // card's own or every card's.
  if (d.backtestCompoundingAllocation == BacktestCompoundingAllocation::perCard)
    return fmt::format(
        "Per card: cap still gets {}% of portfolio profits (losses 100%), but a card’s $/trade (and "
        "starting-bankroll cash, when on) only moves with that card’s own reinvested P/L. Other cards’ sizes "
        "stay "
        "put.",
        a);
  return fmt::format(
      "Shared (equal): {}% of period profits hits the portfolio cap (losses 100%). Trade size only moves by "
      "reinvested P/L ÷ symbols. With starting bankroll on, Pass 2 splits the same book delta across sleeves "
      "as "
      "cash top-ups so compounded $/trade stays fundable. Example with 30 symbols & $500/trade: +$5,000 at "
      "100% → "
      "cap +$5,000, every card’s $/trade +$167 → $667 — not $5,500.",
      a);
}

std::string compoundingExample(const TradingSettingsSnapshot& d, int64_t watchlistCount) {
  // An empty watchlist counts as one symbol, which keeps the division below from dividing by zero.
  const int64_t n = watchlistCount < 1 ? 1 : watchlistCount;
  const int64_t a = d.backtestCompoundingAggressionPercent;
  // The example profit is split into a reinvested part and cash. At 80% and 30 symbols, $4000 is
  // reinvested, $1000 is withdrawn, and the share per symbol is 4000 / 30, rounded to $133. Cash
  // is taken as the remainder, so the two parts add up to the profit exactly.
  const int64_t r = roundAway(double(a) / 100.0 * double(kExampleProfit));
  const int64_t p = roundAway(double(r) / double(n));
  const int64_t w = kExampleProfit - r;
  const int64_t t = d.tradeNotionalUSD;
  // Tax outranks allocation: once a tax mode is set, this example is shown for both shared and
  // per-card compounding.
  if (d.backtestCompoundTaxMode != BacktestCompoundTaxMode::off) {
    const double rate = d.backtestCompoundTaxMode == BacktestCompoundTaxMode::capitalGains ? 0.23 : 0.46;
    // Tax is the profit less the rounded after-tax amount: 5000 - 3850 = 1150 at 23%, and 5000 -
    // 2700 = 2300 at 46%.
    const int64_t x = kExampleProfit - roundAway((1 - rate) * double(kExampleProfit));
    return fmt::format(
        "Example: year nets +${} pretax. Monthly steps reinvest {}% (+${} to cap, +${}/trade on Shared; ${} "
        "cash). "
        "At year-end, tax ≈ ${} ({}) is withdrawn from the cap — not from each trade size again. A −${} year "
        "pays "
        "no tax.",
        kExampleProfit, a, r, p, w, x, taxLabel(d.backtestCompoundTaxMode), kExampleProfit);
  }
  if (d.backtestCompoundingAllocation == BacktestCompoundingAllocation::perCard)
    return fmt::format(
        "Example: if one card alone nets +${} at {}% → cap +${}, that card’s trade ${} → ${}; other cards "
        "unchanged. Losses on a card shrink only that card (100%).",
        kExampleProfit, a, r, t, t + p);
  const char* period =
      d.backtestCompoundingPeriod == BacktestCompoundingPeriod::quarterly ? "quarterly" : "monthly";
  return fmt::format(
      "Example: +${} in a {} period at {}% → cap +${} (withdraw ${} cash), every card’s trade ${} → ${} "
      "(+${} = "
      "reinvested ÷ {} symbols). A −${} month shrinks both at 100% (floored at minimums).",
      kExampleProfit, period, a, r, w, t, t + p, p, n, kExampleProfit);
}

double rewardRisk(double stopLossBase, double takeProfitBase) {
  // A stop-loss of zero or less gives 0 instead of a division by zero.
  return stopLossBase > 0 ? takeProfitBase / stopLossBase : 0;
}

std::string rewardRiskLine(double stopLossBase, double takeProfitBase) {
  const double r = rewardRisk(stopLossBase, takeProfitBase);
  // Break-even is where wins times r equal losses, so the rate is 1 / (1 + r): a ratio of 3 needs
  // 25%. The ratio 0 returned for a missing stop-loss reads as 100%.
  return fmt::format("Reward:risk ≈ {:.2f} : 1 (TP ÷ SL) · break-even win rate ≈ {:.0f}%", r,
                     100.0 / (1 + r));
}

std::string clockText(int64_t minutes) {
  int64_t r = minutes % 1440;
  // The remainder keeps the sign of the dividend in C++, so negative minutes need a day added: -30
  // becomes 1410, shown as "23:30". 570 gives "9:30" and 1440 wraps to "0:00".
  if (r < 0) r += 1440;
  return fmt::format("{}:{:02}", r / 60, r % 60);
}

std::string granularityChipLabel(const std::string& granularity) {
  return granularity == "1h" ? "1h / 60m" : granularity;
}

std::string enabledGranularitiesText(const GranularitySet& enabled) {
  std::vector<std::string> shown;
  // Walking the store's list gives the names the same order as the chips, whatever order the set
  // has. Names the store does not know are left out.
  for (const auto& g : TradingSettingsStore::granularityOrder())
    if (enabled.count(g)) shown.push_back(granularityChipLabel(g));
  return joined(shown, ", ");
}

std::string offsetThresholdText(double base, double offset) {
  return fmt::format("{:.0f}", base + offset);
}

std::string offsetHelpText(double base, double offset) {
  // The offset carries its sign, so a base of 30 with an offset of -5 reads "Base 30 · offset -5",
  // and zero reads "+0".
  return fmt::format("Base {:.0f} · offset {:+.0f}", base, offset);
}

int64_t stepInteger(int64_t value, int64_t step, int64_t lower, int64_t upper, bool up) {
  // Only the limit in the direction of travel is applied. From 98 a step of 5 stops at an upper
  // limit of 100, and the next step down gives 95, not 98. A value already outside the other limit
  // is not pulled back to it.
  return up ? std::min(value + step, upper) : std::max(value - step, lower);
}

double stepReal(double value, double step, double lower, double upper, bool up) {
  // Same rule as for integers. Repeated steps such as 0.1 gather binary rounding error, so a value
  // reached by stepping may miss the decimal it stands for by a tiny amount.
  return up ? std::min(value + step, upper) : std::max(value - step, lower);
}

}  // namespace brevants
