#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "settings/BacktestEnums.h"
#include "platform/Preferences.h"
#include "settings/EntrySpacing.h"
#include "settings/MinimumHold.h"
#include "settings/Setting.h"

namespace brevants {

class UserDefaultsManager;
struct TradingSettingsSnapshot;

using GranularitySet = std::set<std::string>;
using PatternIdSet = std::set<int64_t>;

// Clamped to 50…100 and rounded to a multiple of 5 (halves away from zero).
int64_t snapAggressionPercent(int64_t value);
// Rounded to a multiple of 15 (halves away from zero) within 240 (04:00) … 1200 (20:00).
int64_t snapToQuarterHour(int64_t minutes);

// The one store of the trading settings, persisted as "trading_" preferences and read live by
// every subsystem. Settings are assigned on the main thread (each assignment corrected and
// written at once, outside a bulk); any thread may read them through `get()`.
class TradingSettingsStore final : public SettingOwner {
 public:
  // The granularities coarsest first: the order of every granularity list the system builds.
  static const std::vector<std::string>& granularityOrder();
  static const GranularitySet& defaultEnabledGranularities();
  static const PatternIdSet& proPatternIDs();
  static const PatternIdSet& traditionalPatternIDs();
  static const PatternIdSet& allPatternIDs();
  static constexpr int64_t currentDefaultsRevision = 9;
  static constexpr const char* defaultsRevisionKey = "trading_defaultsRevision";

  // The process-wide store. Create it on the main thread (the start-up sequence does): a first
  // run writes the defaults through the preferences manager.
  static TradingSettingsStore& shared();

  // nullptr collaborators stand for the process-wide preferences and preferences manager,
  // resolved at each use; `liveBotEdition` absent asks the running product.
  explicit TradingSettingsStore(Preferences* preferences = nullptr, UserDefaultsManager* manager = nullptr,
                                std::optional<bool> liveBotEdition = std::nullopt);
  TradingSettingsStore(const TradingSettingsStore&) = delete;
  TradingSettingsStore& operator=(const TradingSettingsStore&) = delete;

  Setting<bool> holdUntilProfit;
  Setting<bool> allowShorts;
  Setting<bool> widenStopLoss;
  Setting<bool> timeBasedExitEnabled;
  Setting<int64_t> timeExitCandles;
  Setting<int64_t> holdExpiryMonths;
  Setting<double> longStopLossBase;
  Setting<double> longTakeProfitBase;
  Setting<double> shortStopLossBase;
  Setting<double> shortTakeProfitBase;
  Setting<int64_t> maxOpenPositionsPerCard;
  Setting<int64_t> tradeNotionalUSD;
  Setting<int64_t> scaleInStepPercent;
  Setting<EntrySpacing> entrySpacing;
  Setting<MinimumHold> minimumHold;
  Setting<bool> minimumHoldAllowsTakeProfit;
  Setting<bool> capitalLimitEnabled;
  Setting<int64_t> capitalLimitUSD;
  Setting<bool> perCardBankrollEnabled;
  Setting<int64_t> perCardBankrollUSD;
  Setting<bool> restrictToBrokerCashEnabled;
  Setting<BacktestCompoundingPeriod> backtestCompoundingPeriod;
  Setting<BacktestCompoundingAllocation> backtestCompoundingAllocation;
  Setting<BacktestCompoundTaxMode> backtestCompoundTaxMode;
  Setting<int64_t> backtestCompoundingAggressionPercent;
  Setting<int64_t> backtestMonths;
  Setting<double> rsiUpOffset;
  Setting<double> rsiDownOffset;
  Setting<double> stoUpOffset;
  Setting<double> stoDownOffset;
  Setting<bool> volumeFilterEnabled;
  Setting<double> volumeMultiplier;
  Setting<bool> tradingHoursEnabled;
  Setting<int64_t> tradingHoursStartMinutes;
  Setting<int64_t> tradingHoursEndMinutes;
  Setting<GranularitySet> enabledGranularities;
  Setting<PatternIdSet> enabledPatterns;

  // Main thread only. True during a reload and a bulk apply.
  bool isBulkApplying = false;

  // Re-reads every setting from the preferences as one bulk (no corrections, no writes).
  void reloadFromDefaults();
  // The enabled granularities in `granularityOrder`; any thread.
  std::vector<std::string> orderedEnabledGranularities() const;

  // The 37 current values.
  TradingSettingsSnapshot snapshot() const;
  // Puts a snapshot into the store as one bulk: only the scale-in step and the aggression are
  // corrected, and nothing is written.
  void apply(const TradingSettingsSnapshot& snapshot);
  // Writes all 39 keys as one batch.
  void persistAll();
  // On a store never migrated to the current defaults revision, installs the edition's defaults.
  void migrateDefaultsIfNeeded();

  // One line that sums up every setting.
  std::string modeSummary() const;
  // The smallest of the settings cap and the broker's usable cash (plus what is deployed);
  // absent when neither limit is switched on.
  std::optional<int64_t> effectiveLiveCapitalCap(double deployedUSD) const;
  std::string capitalCapDescription(double deployedUSD) const;

  // SettingOwner
  bool isBulkApplyingNow() const override { return isBulkApplying; }
  void writeSetting(const std::string& key, PlistValue value) override;

 private:
  Preferences& prefs() const;
  UserDefaultsManager& manager() const;
  bool liveBotEdition() const;
  void loadInitialValues();
  void assignLoadedValues();

  Preferences* preferences_;
  UserDefaultsManager* manager_;
  std::optional<bool> liveBotEdition_;
};

// What a stored preference reads as for each setting; absent, wrongly typed or out-of-range
// values take the setting's fallback.
PatternIdSet loadEnabledPatterns(const Preferences& defaults);
GranularitySet loadEnabledGranularities(const Preferences& defaults);
double readOffsetDefault(const Preferences& defaults, const std::string& key);

}  // namespace brevants
