/*
 * Turns a backtest's P/L into return percentages and text, and passes finished texts to an
 * installed sender. The calculations work on a ReturnMetricsInputs passed in, so they depend on no
 * shared state; the overloads without one fetch current() and forward to them. The relay functions
 * compose a text first and then call relay, which looks up the sender under senderMutex.
 */
#include "backtest/BacktestReturnMetrics.h"

#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "backtest/BacktestCompoundingState.h"
#include "settings/Money.h"
#include "settings/SettingsRules.h"
#include "settings/TradingSettingsStore.h"

namespace brevants {

namespace {

// Guards the pointer to the sender, not the sender's own execution.
std::mutex senderMutex;
// Never destroyed: a backtest's thread may relay its result while the process exits.
std::shared_ptr<const BacktestRelaySender>& installedSender() {
  static auto* sender = new std::shared_ptr<const BacktestRelaySender>;
  return *sender;
}

void relay(const std::string& text) {
  std::shared_ptr<const BacktestRelaySender> sender;
  {
    // The lock covers only the pointer copy. The call runs outside it, so a slow sender does not
    // block others and a sender may itself install another; the copied shared_ptr keeps the
    // function alive if it is replaced meanwhile.
    std::lock_guard lock(senderMutex);
    sender = installedSender();
  }
  if (sender && *sender) (*sender)(text);
}

}  // namespace

// The values are read one after another, so figures that must agree with each other should share
// one result of this call, as the summary text does.
ReturnMetricsInputs ReturnMetricsInputs::current() {
  const TradingSettingsStore& s = TradingSettingsStore::shared();
  const BacktestCompoundingState& state = BacktestCompoundingState::shared();
  return ReturnMetricsInputs{s.capitalLimitEnabled.get(),       s.capitalLimitUSD.get(),
                             s.backtestCompoundingPeriod.get(), state.compoundStepCount(),
                             state.capitalLimitUSD(),           state.initialCapitalLimitUSD()};
}

std::optional<double> computeCapLimitReturnPercent(double pnl, const ReturnMetricsInputs& in) {
  // Also keeps the division below away from a zero cap. With a cap of 25,000, a P/L of 1,250 gives
  // 5.0.
  if (!in.capitalLimitEnabled || in.capitalLimitUSD <= 0) return std::nullopt;
  return pnl / static_cast<double>(in.capitalLimitUSD) * 100.0;
}

std::optional<double> computeCapitalReturnPercent(double pnl, double peakDeployed,
                                                  const ReturnMetricsInputs& in) {
  // With the limit on, the peak is never a fallback: a cap of 0 gives no return even when
  // peakDeployed is positive.
  if (in.capitalLimitEnabled) return computeCapLimitReturnPercent(pnl, in);
  if (peakDeployed > 0) return pnl / peakDeployed * 100.0;
  return std::nullopt;
}

std::string formatCapitalReturnBasisLabel(const ReturnMetricsInputs& in) {
  if (!in.capitalLimitEnabled) return "on peak capital";
  // Rounded to whole thousands for display only: a cap of 27,600 reads "$28k", while the
  // percentage uses the exact cap.
  return fmt::format("on ${:.0f}k starting cap", static_cast<double>(in.capitalLimitUSD) / 1000.0);
}

std::optional<double> computeCompoundedCapitalReturnPercent(double pnl, const ReturnMetricsInputs& in) {
  // At least one step is required because before that the state's cap is not a result of
  // compounding.
  if (!in.capitalLimitEnabled || in.period == BacktestCompoundingPeriod::off || in.compoundStepCount <= 0 ||
      in.compoundedCapitalLimitUSD <= 0)
    return std::nullopt;
  return pnl / static_cast<double>(in.compoundedCapitalLimitUSD) * 100.0;
}

std::optional<std::string> formatCompoundedCapLabel(const ReturnMetricsInputs& in) {
  // Steps that leave the cap where it started give no label. The capital limit switch is not
  // tested here, only in the compounded return.
  if (in.period == BacktestCompoundingPeriod::off || in.compoundStepCount < 1 ||
      in.compoundedCapitalLimitUSD == in.initialCapitalLimitUSD)
    return std::nullopt;
  return fmt::format("compounded to ${:.0f}k cap",
                     static_cast<double>(in.compoundedCapitalLimitUSD) / 1000.0);
}

std::string formatBacktestNetPnLLine(double pnl, double peakDeployed, const ReturnMetricsInputs& in) {
  std::string text = "Net P/L " + formatDollars(pnl);
  if (auto r = computeCapitalReturnPercent(pnl, peakDeployed, in))
    text += fmt::format(" · {:.1f}% {}", *r, formatCapitalReturnBasisLabel(in));
  auto compounded = computeCompoundedCapitalReturnPercent(pnl, in);
  auto label = formatCompoundedCapLabel(in);
  // Both are needed, since each can be absent alone: the return when the limit is off, the label
  // when the cap did not move. A P/L of 1,250 on a compounded cap of 27,800 adds "4.5% compounded
  // to $28k cap".
  if (compounded && label) text += fmt::format(" · {:.1f}% {}", *compounded, *label);
  return text;
}

std::optional<double> computeCapLimitReturnPercent(double pnl) {
  return computeCapLimitReturnPercent(pnl, ReturnMetricsInputs::current());
}
std::optional<double> computeCapitalReturnPercent(double pnl, double peakDeployed) {
  return computeCapitalReturnPercent(pnl, peakDeployed, ReturnMetricsInputs::current());
}
std::string formatCapitalReturnBasisLabel() {
  return formatCapitalReturnBasisLabel(ReturnMetricsInputs::current());
}
std::optional<double> computeCompoundedCapitalReturnPercent(double pnl) {
  return computeCompoundedCapitalReturnPercent(pnl, ReturnMetricsInputs::current());
}
std::optional<std::string> formatCompoundedCapLabel() {
  return formatCompoundedCapLabel(ReturnMetricsInputs::current());
}
std::string formatBacktestNetPnLLine(double pnl, double peakDeployed) {
  return formatBacktestNetPnLLine(pnl, peakDeployed, ReturnMetricsInputs::current());
}

std::string backtestDoneSummaryText(const BacktestSummary& s, const ReturnMetricsInputs& in) {
  const auto r = computeCapitalReturnPercent(s.netPnL, s.maxDeployedPeak, in);
  std::string text = "Backtest done · " + s.symbol;
  // Without a usable basis the headline shows the dollar amount alone.
  text += r ? fmt::format(" · {} · {:.1f}%", formatDollars(s.netPnL), *r)
            : fmt::format(" · {}", formatDollars(s.netPnL));
  text += fmt::format("\n{} · {} trades · {:.1f}% win", holdMonthsLabel(s.months), s.totalTrades, s.winRate);
  // Uses the same inputs as the headline, so its first percentage repeats the one above.
  text += "\n" + formatBacktestNetPnLLine(s.netPnL, s.maxDeployedPeak, in);
  if (s.maxDeployedPeak > 0) text += "\nPeak deployed ~" + formatWholeDollars(s.maxDeployedPeak);
  if (s.openPositionsAtEnd > 0)
    text +=
        fmt::format("\n{} still open · unrealized {}", s.openPositionsAtEnd, formatDollars(s.unrealizedPnL));
  return text;
}

std::string backtestFailureText(const std::string& symbol, const std::string& granularity,
                                const std::string& detail) {
  return "Backtest failed · " + symbol + " · " + granularity + "\n" + detail;
}

void relayBacktestDoneSummary(const BacktestSummary& summary) {
  // The inputs are read now, so this belongs before another run resets the compounding state.
  relay(backtestDoneSummaryText(summary, ReturnMetricsInputs::current()));
}

void relayBacktestFailure(const std::string& symbol, const std::string& granularity,
                          const std::string& detail) {
  relay(backtestFailureText(symbol, granularity, detail));
}

void installBacktestRelaySender(BacktestRelaySender sender) {
  std::lock_guard lock(senderMutex);
  // An empty function is stored as a null pointer, which relay skips. A relay that copied the old
  // sender earlier may still call it after this returns.
  installedSender() = sender ? std::make_shared<const BacktestRelaySender>(std::move(sender)) : nullptr;
}

}  // namespace brevants
