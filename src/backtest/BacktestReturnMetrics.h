#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "settings/BacktestEnums.h"
#include "backtest/BacktestSummary.h"

namespace brevants {

// What the return figures read: the capital-limit settings, the compounding period and the
// compounding state's outcome. `current()` takes them from the shared settings and state.
struct ReturnMetricsInputs {
  bool capitalLimitEnabled = false;
  int64_t capitalLimitUSD = 0;
  BacktestCompoundingPeriod period = BacktestCompoundingPeriod::off;
  int64_t compoundStepCount = 0;
  int64_t compoundedCapitalLimitUSD = 0;  // the state's cap now
  int64_t initialCapitalLimitUSD = 0;     // the state's cap at the start of the run

  static ReturnMetricsInputs current();
};

// A return is P/L ÷ basis × 100: the capital cap when the capital limit is on, else the peak
// deployed capital; none when the basis is not positive.
std::optional<double> computeCapLimitReturnPercent(double pnl, const ReturnMetricsInputs& in);
std::optional<double> computeCapitalReturnPercent(double pnl, double peakDeployed,
                                                  const ReturnMetricsInputs& in);
// "on $25k starting cap" or "on peak capital".
std::string formatCapitalReturnBasisLabel(const ReturnMetricsInputs& in);
// On the final compounded cap, when compounding applied at least one step with the limit on.
std::optional<double> computeCompoundedCapitalReturnPercent(double pnl, const ReturnMetricsInputs& in);
// "compounded to $28k cap" when compounding moved the cap.
std::optional<std::string> formatCompoundedCapLabel(const ReturnMetricsInputs& in);
// "Net P/L $1,250.00 · 5.0% on $25k starting cap · 4.5% compounded to $28k cap".
std::string formatBacktestNetPnLLine(double pnl, double peakDeployed, const ReturnMetricsInputs& in);

// The same, reading the shared settings and compounding state.
std::optional<double> computeCapLimitReturnPercent(double pnl);
std::optional<double> computeCapitalReturnPercent(double pnl, double peakDeployed);
std::string formatCapitalReturnBasisLabel();
std::optional<double> computeCompoundedCapitalReturnPercent(double pnl);
std::optional<std::string> formatCompoundedCapLabel();
std::string formatBacktestNetPnLLine(double pnl, double peakDeployed);

// The phone texts of a finished and of a failed card backtest.
std::string backtestDoneSummaryText(const BacktestSummary& summary, const ReturnMetricsInputs& in);
std::string backtestFailureText(const std::string& symbol, const std::string& granularity,
                                const std::string& detail);

// Composes the text and hands it to the installed relay sender. The phone relay lives in a higher
// layer, which installs a sender that sends only in the backtesting product; with none installed
// (and in this product) the text is dropped.
void relayBacktestDoneSummary(const BacktestSummary& summary);
void relayBacktestFailure(const std::string& symbol, const std::string& granularity,
                          const std::string& detail);
using BacktestRelaySender = std::function<void(const std::string& text)>;
void installBacktestRelaySender(BacktestRelaySender sender);  // empty uninstalls

}  // namespace brevants
