/*
 * Renders a run log record as the plain-text report. Each section helper appends finished lines to
 * one shared list, and makeRunLogText calls them in reading order and joins the result with
 * newlines. The helpers also own the blank lines between sections: the portfolio and settings
 * sections open with one, and those from the settings to the top cards close with one, so moving a
 * section changes the spacing. Optional values that are absent drop their line or the part of it
 * that needs them.
 */
#include "backtest/runlog/RunLogText.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "platform/AsciiCase.h"
#include "platform/LocaleDates.h"
#include "settings/EntrySpacing.h"
#include "settings/Money.h"
#include "settings/SettingsRules.h"
#include "settings/SettingsTexts.h"
#include "settings/WholeDollars.h"
#include "storage/ProductIdentity.h"

namespace brevants {

namespace {

using Lines = std::vector<std::string>;

std::string saveTime(Date d) {
  return formatLocaleDate(d, LocaleDateStyle::abbreviated, LocaleTimeStyle::standard);
}
std::string peakTime(Date d) {
  return formatLocaleDate(d, LocaleDateStyle::abbreviated, LocaleTimeStyle::shortTime);
}
// Drops the time of day, for drawdown and low-point dates and for compounding steps.
std::string day(Date d) {
  return formatLocaleDate(d, LocaleDateStyle::abbreviated, LocaleTimeStyle::none);
}

// The rule under the title is as long as the title in bytes, so it lines up only for plain ASCII
// titles.
void section(Lines& out, const char* title) {
  out.emplace_back(title);
  out.emplace_back(std::string(std::string_view(title).size(), '-'));
}

void header(Lines& out, const BacktestRunLogMeta& m) {
  out.push_back(productName() + " — Backtest Run Log");
  // Builds a string of 32 equal signs in place; the length is fixed and does not follow the
  // product name.
  out.emplace_back(32, '=');
  out.push_back("Kind: " + m.kind);
  out.push_back("Saved: " + saveTime(m.savedAt));
  out.push_back("Account: " + m.accountMode);
  out.push_back("Period: " + holdMonthsLabel(m.backtestMonths));
  out.push_back(fmt::format("Symbols: {} · Cards: {}/{}", m.symbolCount, m.completedCards, m.cardCount));
  if (m.twoPassCapitalCap) out.emplace_back("Capital cap: 2-pass filter ON");
}

// The settings are needed only for wording: the capital limit switch decides whether the return
// and the curve basis are described by the starting cap or by the peak capital.
void portfolio(Lines& out, const BacktestRunLogPortfolio& p, const BacktestRunLogSettings& s) {
  out.emplace_back();
  section(out, "Portfolio");
  out.push_back("Net P/L: " + formatSignedDollars(p.totalNetPnL));
  if (p.discoveryPassPnL)
    out.push_back(fmt::format("Pass 1 preview P/L (uncapped): ${:.2f}", *p.discoveryPassPnL));
  out.push_back("Peak deployed (portfolio merge): " + formatWholeDollars(p.peakDeployed));
  if (p.peakDeployedAt) out.push_back("Peak at: " + peakTime(*p.peakDeployedAt));
  out.push_back("Sum of per-card peaks (upper bound): " + formatWholeDollars(p.sumOfCardPeaks));
  out.push_back(fmt::format("Closed trades: {} · Win rate: {:.1f}%", p.closedTrades, p.winRate));
  // Both figures must be present, since they share one line; the average hold is optional and is
  // turned from minutes into days, so 2160 minutes reads 1.5d.
  if (p.pass1ClosedTrades && p.pass1WinRate) {
    std::string line = fmt::format("Pass 1 (before cap): {} trades · Win rate: {:.1f}%", *p.pass1ClosedTrades,
                                   *p.pass1WinRate);
    if (p.pass1AverageHoldMinutes)
      line += fmt::format(" · avg hold {:.1f}d", *p.pass1AverageHoldMinutes / 1440.0);
    out.push_back(std::move(line));
  }
  // The label already carries the minus sign, so the loss is printed as a magnitude.
  out.push_back(fmt::format("Gross +${:.2f} / -${:.2f}", p.grossProfit, std::abs(p.grossLoss)));
  if (p.approvedOpenCount) out.push_back(fmt::format("Approved opens (pass 2): {}", *p.approvedOpenCount));
  if (p.forgoneCapitalLimit > 0)
    out.push_back(fmt::format("Forgone (capital cap): {}", p.forgoneCapitalLimit));
  if (p.capitalReturnPercent)
    out.push_back(fmt::format("Return on {}: {:.1f}%",
                              s.capitalLimitEnabled ? "starting cap" : "peak capital",
                              *p.capitalReturnPercent));
  if (p.compoundedCapitalReturnPercent)
    out.push_back(fmt::format("Return on final compounded cap: {:.1f}%", *p.compoundedCapitalReturnPercent));
  if (p.discoveryPassReturnPercent)
    out.push_back(fmt::format("Pass 1 (uncapped) return: {:.1f}%", *p.discoveryPassReturnPercent));
  // A record without the mark-to-market flag is labelled as closed trades. The dollars and the
  // date are appended separately, so either can be missing.
  if (p.maxDrawdownPercent) {
    std::string line = fmt::format("{}: {:.1f}%",
                                   p.drawdownMarkToMarket.value_or(false)
                                       ? "Max drawdown (daily mark-to-market, from peak equity)"
                                       : "Max drawdown (closed trades, from peak equity)",
                                   *p.maxDrawdownPercent);
    if (p.maxDrawdownDollars) line += " (" + formatSignedDollars(*p.maxDrawdownDollars) + ")";
    if (p.maxDrawdownAt) line += " · " + day(*p.maxDrawdownAt);
    out.push_back(std::move(line));
  }
  // Filled when mark-to-market has replaced the main drawdown, so the report then shows both
  // figures.
  if (p.closedTradeMaxDrawdownPercent) {
    std::string line = fmt::format("Closed-trades-only drawdown: {:.1f}%", *p.closedTradeMaxDrawdownPercent);
    if (p.closedTradeMaxDrawdownDollars)
      line += " (" + formatSignedDollars(*p.closedTradeMaxDrawdownDollars) + ")";
    out.push_back(std::move(line));
  }
  if (p.worstOpenLoss) {
    std::string line = "Worst open-position paper loss: " + formatSignedDollars(*p.worstOpenLoss);
    if (p.worstOpenLossAt) line += " · " + day(*p.worstOpenLossAt);
    // The coverage needs both counts; it tells the reader how many of the positions the paper loss
    // rests on.
    if (p.markedPositions && p.totalPositions)
      line += fmt::format(" · {}/{} positions priced", *p.markedPositions, *p.totalPositions);
    out.push_back(std::move(line));
  }
  // The percentage and the equity are required together, while the P/L and the date are added only
  // when known.
  if (p.troughEquity && p.troughReturnPercent) {
    std::string line =
        fmt::format("Low point: {:.1f}% · equity ~${:.0f}", *p.troughReturnPercent, *p.troughEquity);
    if (p.troughPnL) line += " · P/L " + formatSignedDollars(*p.troughPnL);
    if (p.troughAt) line += " · " + day(*p.troughAt);
    out.push_back(std::move(line));
  }
  if (p.equityCapitalBasis)
    out.push_back(fmt::format("Equity curve basis: ${:.0f} ({})", *p.equityCapitalBasis,
                              s.capitalLimitEnabled ? "starting cap" : "peak deployed"));
}

// Takes the whole payload rather than its settings because formatScaleInLadder asks for it.
void settings(Lines& out, const BacktestRunLogPayload& payload) {
  const BacktestRunLogSettings& s = payload.settings;
  out.emplace_back();
  section(out, "Settings");
  out.push_back(s.modeSummary);
  // Going through a set sorts the stored pattern numbers and drops duplicates before they are
  // summarised.
  out.push_back("Patterns: " + enabledPatternsSummary(
                                   std::set<int64_t>(s.enabledPatterns.begin(), s.enabledPatterns.end())));
  out.push_back(fmt::format("Trade notional (start): ${}", s.tradeNotionalUSD));
  // A ladder needs a positive step and room for at least two open trades; otherwise there is no
  // second rung to show.
  if (s.scaleInStepPercent > 0 && s.maxOpenPositionsPerCard >= 2) {
    // A stored record can hold any count; the setting itself stops at 15, and so does the ladder.
    constexpr int64_t kMaxRungs = 15;
    std::string ladder;
    // Rungs count from 0, so a limit of 3 asks for rungs 0, 1 and 2 and puts two arrows between
    // them, while a stored limit of 40 stops after rung 14.
    for (int64_t i = 0; i < std::min(s.maxOpenPositionsPerCard, kMaxRungs); ++i) {
      if (i > 0) ladder += " → ";
      ladder += formatScaleInLadder(i, payload);
    }
    out.push_back(fmt::format("Scale-in: +{}% per extra open trade ({})", s.scaleInStepPercent, ladder));
  }
  if (s.maxOpenPositionsPerCard >= 2)
    out.push_back("Entry spacing per card: " + std::string(entrySpacingLabel(s.entrySpacing)));
  if (s.minimumHold != MinimumHold::off)
    out.push_back(
        "Minimum hold: " + std::string(minimumHoldDuration(s.minimumHold)) + " — " +
        (s.minimumHoldAllowsTakeProfit ? "no stop-loss / time exit (TP still allowed)" : "no exits at all"));
  if (s.capitalLimitEnabled) out.push_back(fmt::format("Capital limit (start): ${}", s.capitalLimitUSD));
  // The bankroll is reported only in the backtest edition, even when the stored switch is on.
  if (s.perCardBankrollEnabled && isBacktestEdition())
    out.push_back(fmt::format("Starting bankroll: ${}", s.perCardBankrollUSD));
  // The 3 bars and the 20 of the average are written here as constants, not read from the record;
  // only the multiplier comes from the settings.
  if (s.volumeFilterEnabled)
    out.push_back(fmt::format("Volume filter: last {}-bar avg > {:.1f}×SMA{}", 3, s.volumeMultiplier, 20));
  if (s.tradingHoursEnabled)
    out.push_back("Entry hours: " + entryWindowLabel(s.tradingHoursStartMinutes, s.tradingHoursEndMinutes));
  // The plus flag prints a sign on zero and positive offsets too, so 5 reads +5 and 0 reads +0.
  out.push_back(fmt::format("RSI offsets: up {:+.0f} / down {:+.0f} · Stoch: up {:+.0f} / down {:+.0f}",
                            s.rsiUpOffset, s.rsiDownOffset, s.stoUpOffset, s.stoDownOffset));
  out.emplace_back();
}

// The caller must have ruled out the off period, because whatever is not quarterly is titled
// Monthly here. The amounts come from the snapshot, while the reinvest share in the title and in
// the untaxed note comes from the settings.
void compounding(Lines& out, const BacktestCompoundingSnapshot& c, const BacktestRunLogSettings& s) {
  const bool perCard = c.allocation == BacktestCompoundingAllocation::perCard;
  std::string title = std::string("Compounding (") +
                      (c.period == BacktestCompoundingPeriod::quarterly ? "Quarterly" : "Monthly") + " · " +
                      (perCard ? "Per card" : "Shared (equal)");
  // The share is named only when part of the profit is held back; 100% adds nothing to the title.
  // The parenthesis stays open until the tax label has had its turn, as in "Compounding (Monthly ·
  // Per card · reinvest 80%)".
  if (s.backtestCompoundingAggressionPercent <= 99)
    title += fmt::format(" · reinvest {}%", s.backtestCompoundingAggressionPercent);
  if (c.taxMode != BacktestCompoundTaxMode::off)
    title += c.taxMode == BacktestCompoundTaxMode::businessIncome ? " · biz ~46%" : " · CG ~23%";
  out.push_back(title + ")");
  // A fixed length, since the title varies and holds multi-byte dots that a byte count would
  // overstate.
  out.emplace_back(24, '-');
  out.push_back(
      fmt::format("Start cap: ${} → Final cap: ${}", c.initialCapitalLimitUSD, c.finalCapitalLimitUSD));
  out.push_back(fmt::format("Start notional: ${} → Final {}: ${}", c.initialTradeNotionalUSD,
                            perCard ? "avg notional" : "notional", c.finalTradeNotionalUSD));
  // The net is summed before rounding, so the printed parts can miss it by a dollar or so: 10.4
  // three times prints 10, 10 and 10, but a net of 31.
  out.push_back(fmt::format(
      "Where P/L went: book ${:.0f} · cash withdrawn ${:.0f} ({}% reinvest) · tax ${:.0f} = net ${:.0f}",
      c.totalAfterTaxReinvested, c.totalCashWithdrawn, c.aggressionPercent, c.totalTaxPaid,
      c.totalAfterTaxReinvested + c.totalCashWithdrawn + c.totalTaxPaid));
  // With a tax mode the pretax and after-tax figures are shown apart and the note explains the
  // yearly tax; without one, a single net figure is followed by a note chosen by the reinvest
  // share.
  if (c.taxMode != BacktestCompoundTaxMode::off) {
    out.push_back(fmt::format(
        "Pretax reinvested: ${:.0f} · After tax in book: ${:.0f} across {} steps ({}, yearly net)",
        c.totalProfitReinvested, c.totalAfterTaxReinvested, c.compoundStepCount,
        c.taxMode == BacktestCompoundTaxMode::businessIncome ? "Business income ~46%"
                                                             : "Capital gains ~23%"));
    out.emplace_back(
        "NOTE: Monthly/quarterly steps compound pretax (profits × aggression%; losses 100%). Tax is "
        "withdrawn once "
        "per calendar year on that year's full pretax net if positive (intra-year losses offset wins).");
  } else {
    out.push_back(fmt::format("Net reinvested (profit − drawdown): ${:.0f} across {} steps",
                              c.totalProfitReinvested, c.compoundStepCount));
    if (s.backtestCompoundingAggressionPercent > 99)
      out.emplace_back(
          "NOTE: Compounding applies each period's realized P/L to the cap + trade size during pass 2 — "
          "profits "
          "scale up, losing periods (drawdowns) scale back down (floored at the minimums), affecting which "
          "later "
          "signals fit.");
    else
      out.push_back(
          fmt::format("NOTE: {}% of each period’s profits hit the book; the rest is treated as cash "
                      "withdrawn. Losses always "
                      "scale the book at 100% (floored at the minimums).",
                      s.backtestCompoundingAggressionPercent));
  }
  // Long runs list their first 24 steps only; with 30 steps the closing line says + 6 more.
  const size_t shown = std::min<size_t>(c.steps.size(), 24);
  for (size_t i = 0; i < shown; ++i) {
    const CompoundCapStep& step = c.steps[i];
    // A step that carries tax of a dollar or more prints the tax and not its reinvested amount.
    // For the others the sign is written before the dollar sign and the amount negated when below
    // zero, so -250 reads −$250.
    if (step.taxPaidUSD >= 1)
      out.push_back(fmt::format("  {} · year-end tax −${} → cap ${} · ${}/trade", day(step.timestamp),
                                step.taxPaidUSD, step.capitalLimitUSD, step.tradeNotionalUSD));
    else
      out.push_back(
          fmt::format("  {} · {}${} → cap ${} · ${}/trade", day(step.timestamp),
                      step.profitReinvestedUSD >= 0 ? "+" : "−",
                      step.profitReinvestedUSD >= 0 ? step.profitReinvestedUSD : -step.profitReinvestedUSD,
                      step.capitalLimitUSD, step.tradeNotionalUSD));
  }
  // The test also guards the subtraction, which is unsigned and would wrap for fewer than 24
  // steps.
  if (c.steps.size() > 24) out.push_back(fmt::format("  … + {} more steps (see JSON)", c.steps.size() - 24));
  out.emplace_back();
}

// Leaves out the whole section, heading included, when no closed trade names its side.
void longVersusShort(Lines& out, const std::vector<BacktestRunLogTradeEvent>& events) {
  std::vector<const BacktestRunLogTradeEvent*> closed;
  for (const auto& e : events)
    if (e.kind == "closed" && e.side) closed.push_back(&e);
  if (closed.empty()) return;
  section(out, "Long vs Short");
  // Each side gets its own pass, so Long comes before Short whatever the order of the trades.
  for (const char* side : {"long", "short"}) {
    int64_t n = 0, wins = 0;
    double net = 0, grossProfit = 0, grossLoss = 0;
    for (const auto* e : closed) {
      // The side is compared in lower case; a close whose side is neither word is counted in
      // neither row.
      if (asciiLowercased(*e->side) != side) continue;
      ++n;
      if (e->isWin) ++wins;
      // A close without a profit still counts as a trade and adds 0, which lowers the average per
      // trade.
      const double profit = e->profit.value_or(0);
      net += profit;
      (profit > 0 ? grossProfit : grossLoss) += profit;
    }
    // A side without trades gets no row, which also keeps the divisions by n below from dividing
    // by zero.
    if (n == 0) continue;
    // The loss total is zero or negative, so it is negated for the ratio: 300 won against -150
    // lost gives 2.00. Without losses there is no ratio, and a dash stands in.
    const std::string factor = grossLoss < 0 ? fmt::format("{:.2f}", grossProfit / -grossLoss) : "—";
    out.push_back(fmt::format("{} · {} trades · win {:.1f}% · P/L ${:.2f} · ${:.2f}/trade · PF {}",
                              std::string_view(side) == "long" ? "Long" : "Short", n,
                              static_cast<double>(wins) / static_cast<double>(n) * 100.0, net,
                              net / static_cast<double>(n), factor));
  }
  out.emplace_back();
}

// Sorts pointers, so the record's own card order is left alone; the stable sort keeps cards with
// equal P/L in that order. At most 15 are listed, and the heading appears even when there are
// none.
void topCards(Lines& out, const std::vector<BacktestRunLogCard>& cards) {
  section(out, "Top cards by P/L");
  std::vector<const BacktestRunLogCard*> sorted;
  for (const auto& c : cards) sorted.push_back(&c);
  std::stable_sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->netPnL > b->netPnL; });
  for (size_t i = 0; i < sorted.size() && i < 15; ++i)
    out.push_back(fmt::format("{} · {} · ${:.2f} · {} trades · peak ~${:.0f}", sorted[i]->symbol,
                              sorted[i]->granularity, sorted[i]->netPnL, sorted[i]->totalTrades,
                              sorted[i]->maxDeployedPeak));
  out.emplace_back();
}

}  // namespace

// Gives the dollar size of one rung, with index 0 as the first. The notional is multiplied as a
// double, so a fractional factor is kept until the one rounding at the end.
std::string formatScaleInLadder(int64_t index, const BacktestRunLogPayload& payload) {
  const double factor = scaleInFactor(payload.settings.scaleInStepPercent, index);
  // A ladder beyond the 64-bit range is held at its end rather than wrapping.
  return fmt::format("${}",
                     roundWholeDollars(static_cast<double>(payload.settings.tradeNotionalUSD) * factor));
}

std::string makeRunLogText(const BacktestRunLogPayload& payload, const std::string& folderPath) {
  Lines lines;
  header(lines, payload.meta);
  portfolio(lines, payload.portfolio, payload.settings);
  settings(lines, payload);
  // A snapshot whose period is off counts as no compounding. The reminder about the cap then
  // appears only if the capital limit is on; with compounding it is left out, since that section
  // lists the caps itself.
  if (payload.compounding && payload.compounding->period != BacktestCompoundingPeriod::off) {
    compounding(lines, *payload.compounding, payload.settings);
  } else if (payload.settings.capitalLimitEnabled) {
    lines.emplace_back("Peak deployed should stay at or below the active cap during pass 2.");
    lines.emplace_back();
  }
  longVersusShort(lines, payload.tradeEvents);
  topCards(lines, payload.cards);
  section(lines, "Files");
  lines.emplace_back(
      "JSON includes: settings, all trade events, deployment timeline sample, per-card summaries.");
  lines.push_back("Path: " + folderPath);
  // Newlines go between lines only, so the text ends without one.
  return fmt::format("{}", fmt::join(lines, "\n"));
}

}  // namespace brevants
