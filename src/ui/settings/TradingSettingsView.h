#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "settings/TradingSettingsSnapshot.h"
#include "signals/Pattern.h"

namespace brevants {

class SymbolListStore;
class TradingSettingsStore;

// What the lock message needs of the backtest run coordinator. Nothing in this product runs a
// backtest, so the default reads idle.
struct RunAllStatus {
  bool isRunning = false;
  int64_t runningCardCount = 0;
};

// The state and commit model of the trading settings sheet, without a screen. The sheet edits a
// draft that is put into the store at once (in bulk, nothing written); Save writes it, Cancel and
// any other close put back and write the settings the sheet opened with. Main thread only.
class TradingSettingsView {
 public:
  enum class SettingsTab { trading, patterns };

  TradingSettingsView(TradingSettingsStore& settings, bool locked, SymbolListStore& symbolList,
                      std::function<void()> dismiss = {}, std::function<RunAllStatus()> runAll = {});

  // Called after every change of the draft, the tab or the explainer state.
  void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

  // Commit model.
  void onAppear();
  void onDisappear();
  void save();
  void cancel();
  void undo();
  void loadPreset(MinimumHold minimumHold, int64_t capitalLimitUSD);
  void holdPreset();
  void bracketPreset();

  // One control's change: writes the draft, applies it to the store, then runs the interlock.
  // Refused while locked, so a locked sheet never changes the store.
  void change(const std::function<void(TradingSettingsSnapshot&)>& edit);
  template <typename T>
  void set(T TradingSettingsSnapshot::*field, T value) {
    change([&](TradingSettingsSnapshot& d) { d.*field = std::move(value); });
  }

  // Strategy and universe.
  void setHoldUntilProfit(bool on) { set(&TradingSettingsSnapshot::holdUntilProfit, on); }
  void setAllowShorts(bool on) { set(&TradingSettingsSnapshot::allowShorts, on); }
  // The last enabled granularity cannot be switched off.
  void setGranularity(const std::string& granularity, bool on);
  // Capital toggles that fill their amount when switched on.
  void setCapitalLimitEnabled(bool on);
  void setPerCardBankrollEnabled(bool on);
  void applyCapitalFormula();
  void matchBankroll();
  // Backtest only.
  void setCompoundingEnabled(bool on);
  BacktestCompoundingPeriod compoundingPeriodSelection() const;
  void setCompoundingPeriod(BacktestCompoundingPeriod period);
  // A slider position: rounded, snapped to 50…100 in fives.
  void setAggressionSliderValue(double value);
  // Patterns tab.
  void setPatternEnabled(Pattern pattern, bool enabled);
  void replaceEnabledPatterns(std::set<int64_t> patterns);

  void selectTab(SettingsTab tab);
  void setShowCapFlow(bool shown);

  const TradingSettingsSnapshot& draft() const { return draft_; }
  const TradingSettingsSnapshot& savedBaseline() const { return savedBaseline_; }
  bool locked() const { return locked_; }
  bool didCommit() const { return didCommit_; }
  SettingsTab selectedTab() const { return selectedTab_; }
  bool showCapFlow() const { return showCapFlow_; }
  // The "Unsaved" badge; Undo is enabled under the same test.
  bool isUnsaved() const { return !locked_ && draft_ != savedBaseline_; }
  bool canUndo() const { return !locked_ && draft_ != savedBaseline_; }
  std::string lockMessage() const;
  std::string summary() const;
  int64_t watchlistCount() const;

 private:
  void setDraft(const TradingSettingsSnapshot& next);
  void restoreBaseline();
  void finish();
  void notify();

  TradingSettingsStore& settings_;
  SymbolListStore& symbolList_;
  std::function<void()> dismiss_;
  std::function<RunAllStatus()> runAll_;
  std::function<void()> onChange_;
  const bool locked_;
  TradingSettingsSnapshot draft_;
  TradingSettingsSnapshot savedBaseline_;
  bool didCommit_ = false;
  SettingsTab selectedTab_ = SettingsTab::trading;
  bool showCapFlow_ = false;
};

// The presets of the sheet's menu, in menu order.
struct SettingsPresetEntry {
  const char* title;
  std::function<TradingSettingsSnapshot()> make;
};
const std::vector<SettingsPresetEntry>& bestRunPresets();
TradingSettingsSnapshot holdPresetSnapshot();
TradingSettingsSnapshot bracketPresetSnapshot();

}  // namespace brevants
