#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "backtest/BacktestCompoundingSnapshot.h"
#include "backtest/CompoundingPeriod.h"
#include "platform/Date.h"
#include "settings/CapitalSources.h"

namespace brevants {

class TradingSettingsStore;

// The compounding state of a card backtest: at the end of every month or quarter the period's
// realized P/L moves the capital cap and the per-trade amount, and once a year a flat tax on the
// year's positive net is taken out again. The replay advances it candle by candle while the
// capital rules read it from trade-manager threads and the finishing step reads it on the main
// thread, so every field is guarded: one lock for the whole state, and lock-free mirrors of the
// three values the capital rules read on every entry.
class BacktestCompoundingState final : public CompoundingStateSource {
 public:
  // Made on first use and installed as the capital rules' compounding source.
  static BacktestCompoundingState& shared();

  // `settings` nullptr reads the shared settings store at each use.
  explicit BacktestCompoundingState(const TradingSettingsStore* settings = nullptr);
  BacktestCompoundingState(const BacktestCompoundingState&) = delete;
  BacktestCompoundingState& operator=(const BacktestCompoundingState&) = delete;

  static constexpr double kBusinessIncomeTaxRate = 0.46;
  static constexpr double kCapitalGainsTaxRate = 0.23;
  static constexpr int64_t kMinCapitalLimitUSD = 1'000;
  static constexpr int64_t kMaxCapitalLimitUSD = 5'000'000;
  static constexpr int64_t kMinTradeNotionalUSD = 100;
  static constexpr int64_t kMaxTradeNotionalUSD = 25'000;

  // Start of a compounding run: cap and notional from the settings, one seed step, totals cleared.
  void resetForRun();
  // After every replayed candle, with the watchlist's symbol count and the card's realized P/L so
  // far. A period change books the finished year's tax first, then one step on the period's P/L.
  void recordRealizedPnL(Date date, int64_t symbolCount, double realizedPnL);
  // The tax taken, 0 when none.
  double applyYearEndTax(Date date, int64_t symbolCount, double netPretax);
  void applyCompoundStep(const std::map<std::string, double>* perCardAmounts, int64_t symbolCount, Date date,
                         double amount, double profitReinvested, double taxPaid, double cashWithdrawn);
  BacktestCompoundingSnapshot makeSnapshot() const;
  // The cap in force at `date`: the last step at or before it (steps of one time stamp: the later
  // one); the settings' cap when compounding is off.
  double lookUpCapitalLimit(Date date) const;

  // The card backtest's own writes at its start and end.
  void setRunActive(bool active);
  void setCardRealizedAtLastPeriodEnd(double realized);
  void setCardActivePeriodKey(std::optional<std::string> key);

  // CompoundingStateSource: any thread, no lock.
  bool runActive() const override { return runActive_.load(std::memory_order_acquire); }
  int64_t capitalLimitUSD() const override { return capitalLimitUSD_.load(std::memory_order_acquire); }
  int64_t tradeNotionalUSD() const override { return tradeNotionalUSD_.load(std::memory_order_acquire); }

  int64_t compoundStepCount() const;
  double totalProfitReinvested() const;
  double totalAfterTaxReinvested() const;
  int64_t initialCapitalLimitUSD() const;
  int64_t initialTradeNotionalUSD() const;
  std::vector<CompoundCapStep> capSteps() const;
  std::map<std::string, int64_t> cardNotionals() const;
  double cardRealizedAtLastPeriodEnd() const;
  std::optional<std::string> cardActivePeriodKey() const;
  double calendarYearNetPretax() const;
  std::optional<int> activeCalendarYear() const;
  double totalTaxPaid() const;
  double totalCashWithdrawn() const;

 private:
  struct Inputs;
  Inputs readSettings() const;
  double applyYearEndTaxLocked(const Inputs& in, Date date, int64_t symbolCount, double netPretax);
  void applyCompoundStepLocked(const Inputs& in, const std::map<std::string, double>* perCardAmounts,
                               int64_t symbolCount, Date date, double amount, double profitReinvested,
                               double taxPaid, double cashWithdrawn);
  void appendStep(const CompoundCapStep& step);
  void bookPeriodEnd(const Inputs& in, Date date, int64_t symbolCount, double realizedPnL);
  void setCapitalLimit(int64_t value) { capitalLimitUSD_.store(value, std::memory_order_release); }
  void setTradeNotional(int64_t value) { tradeNotionalUSD_.store(value, std::memory_order_release); }

  const TradingSettingsStore* settings_;
  mutable std::mutex mutex_;

  // Written only with mutex_ held; read anywhere.
  std::atomic<bool> runActive_{false};
  std::atomic<int64_t> capitalLimitUSD_{50'000};
  std::atomic<int64_t> tradeNotionalUSD_{1'600};

  // Guarded by mutex_.
  int64_t compoundStepCount_ = 0;
  double totalProfitReinvested_ = 0;
  double totalAfterTaxReinvested_ = 0;
  int64_t initialCapitalLimitUSD_ = 50'000;
  int64_t initialTradeNotionalUSD_ = 1'600;
  std::vector<CompoundCapStep> capSteps_;
  // The steps' times and caps side by side, for the lookup's search.
  std::vector<double> stepTimes_;
  std::vector<int64_t> stepCaps_;
  bool capStepsInTimeOrder_ = true;
  std::map<std::string, int64_t> cardNotionals_;
  double cardRealizedAtLastPeriodEnd_ = 0;
  std::optional<std::string> cardActivePeriodKey_;
  double calendarYearNetPretax_ = 0;
  std::optional<int> activeCalendarYear_;
  double totalTaxPaid_ = 0;
  double totalCashWithdrawn_ = 0;
  // The span of the active period, so that a candle inside it costs two comparisons.
  std::optional<CompoundingPeriodSpan> activeSpan_;
  BacktestCompoundingPeriod activeSpanPeriod_ = BacktestCompoundingPeriod::off;
};

}  // namespace brevants
