#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/Date.h"
#include "settings/TradingSettingsSnapshot.h"
#include "trading/BrokerAccountSnapshot.h"

namespace brevants {

// The texts and figures the settings sheet derives from its draft. All are pure: the sheet passes
// the watchlist size, the edition and the broker figures in. Integers are written without grouping.

// The one-line summary of the draft in the sheet's header.
std::string settingsSummary(const TradingSettingsSnapshot& draft, bool backtestEdition);
// The lock message: a running backtest, else running bots.
std::string settingsLockMessage(bool runAllRunning, int64_t runningCardCount);

// Capital
// All of a card's open trades together, in units of one trade.
double totalScaleInFactor(int64_t maxOpen, int64_t stepPercent);
int64_t maxDeployedPerCard(const TradingSettingsSnapshot& draft);
// "$1250": the size of the i-th open trade of a card (i from 0).
std::string scaleInTradeSize(const TradingSettingsSnapshot& draft, int64_t index);
std::string scaleInExplanation(const TradingSettingsSnapshot& draft);
std::string entrySpacingExplanation(EntrySpacing spacing);
// Half the watchlist (an odd count rounded up, at least 1) of a card's full deployment.
int64_t suggestedCapitalLimit(int64_t watchlistCount, const TradingSettingsSnapshot& draft);
std::string capitalFormulaText(int64_t watchlistCount, const TradingSettingsSnapshot& draft);
// The bankroll that matches max open × $/trade, within the bankroll stepper's range.
int64_t matchingBankroll(const TradingSettingsSnapshot& draft);
std::string bankrollExplanation(const TradingSettingsSnapshot& draft);
// The cards a Run All would replay: enabled known granularities × watchlist symbols.
int64_t runAllCardCount(const TradingSettingsSnapshot& draft, int64_t watchlistCount);

std::string brokerCashPauseReason(const BrokerAccountSnapshot& snapshot, Date now);
struct BrokerCashStatus {
  std::string text;
  bool warning = false;  // drawn in orange
};
// `usable` is the snapshot's usable cash; `deployed` what the cards hold now.
BrokerCashStatus brokerCashStatus(const std::optional<BrokerAccountSnapshot>& snapshot,
                                  std::optional<double> usable, double deployed,
                                  const TradingSettingsSnapshot& draft, Date now);

// Backtest only
std::string historyDepthLabel(int64_t months);
std::string aggressionExplanation(const TradingSettingsSnapshot& draft);
std::string compoundingExample(const TradingSettingsSnapshot& draft, int64_t watchlistCount);

// Exits
double rewardRisk(double stopLossBase, double takeProfitBase);
std::string rewardRiskLine(double stopLossBase, double takeProfitBase);

// Entry filters and universe
// "9:30": minutes after midnight, taken modulo a day.
std::string clockText(int64_t minutes);
std::string granularityChipLabel(const std::string& granularity);
// "1h / 60m, 15m": the enabled known granularities coarsest first.
std::string enabledGranularitiesText(const GranularitySet& enabled);
// The effective threshold of an offset row and its tooltip.
std::string offsetThresholdText(double base, double offset);
std::string offsetHelpText(double base, double offset);

// A stepper click: one step up or down, kept within the range (a value outside it is pulled in).
int64_t stepInteger(int64_t value, int64_t step, int64_t lower, int64_t upper, bool up);
double stepReal(double value, double step, double lower, double upper, bool up);

}  // namespace brevants
