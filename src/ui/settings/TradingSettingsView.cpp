/*
 * Drives the settings sheet from opening to closing. Control edits pass through change(), which
 * alters a copy of the draft, and setDraft(), which puts that copy into the store at once, applies
 * the rule between hold and time exit, and notifies. The store is only written by save(), which
 * persists the draft, or by cancel() and an unanswered close, which put savedBaseline_ back and
 * persist that. onAppear() has to run first, because until then draft and baseline both hold the
 * hold preset and not the store's settings.
 */
#include "ui/settings/TradingSettingsView.h"

#include <cmath>

#include "settings/TradingSettingsStore.h"
#include "storage/ProductIdentity.h"
#include "storage/SymbolListStore.h"
#include "ui/settings/TradingSettingsTexts.h"

namespace brevants {

TradingSettingsSnapshot holdPresetSnapshot() {
  return TradingSettingsSnapshot::alertEditionDefault();
}

TradingSettingsSnapshot bracketPresetSnapshot() {
  // Fields not assigned below keep the snapshot's defaults. That includes the switches for the
  // capital limit and the card bankroll: only their amounts are set here.
  TradingSettingsSnapshot s;
  s.holdUntilProfit = false;
  s.holdExpiryMonths = 0;
  s.longTakeProfitBase = 32.0;
  s.tradeNotionalUSD = 600;
  s.capitalLimitUSD = 30000;
  s.perCardBankrollUSD = 1200;
  s.backtestCompoundingPeriod = BacktestCompoundingPeriod::monthly;
  s.rsiUpOffset = -6.0;
  s.rsiDownOffset = 6.0;
  s.stoUpOffset = -6.0;
  s.stoDownOffset = 6.0;
  s.volumeMultiplier = 1.0;
  s.enabledGranularities = {"1h", "30m", "20m", "15m", "10m", "5m"};
  return s;
}

const std::vector<SettingsPresetEntry>& bestRunPresets() {
  // Built on the first call and kept on the heap without being destroyed, so the returned
  // reference stays valid even during program exit.
  static const auto* entries = new std::vector<SettingsPresetEntry>{
      {"Best run · 2-week hold, $25k cap (Oct 12 — 1005%, DD −28.3%)",
       [] { return TradingSettingsSnapshot::preset(MinimumHold::twoWeeks, 25050); }},
      {"Best run · 1-week hold (Oct 8 — 923%, DD −26.6%)",
       [] { return TradingSettingsSnapshot::preset(MinimumHold::oneWeek, 28050); }},
      {"Best return · 2-week hold (Oct 8 — 948%, DD −28.1%)",
       [] { return TradingSettingsSnapshot::preset(MinimumHold::twoWeeks, 28050); }},
  };
  return *entries;
}

TradingSettingsView::TradingSettingsView(TradingSettingsStore& settings, bool locked,
                                         SymbolListStore& symbolList, std::function<void()> dismiss,
                                         std::function<RunAllStatus()> runAll)
    : settings_(settings),
      symbolList_(symbolList),
      dismiss_(std::move(dismiss)),
      runAll_(std::move(runAll)),
      locked_(locked),
      draft_(holdPresetSnapshot()),
      savedBaseline_(holdPresetSnapshot()) {}

void TradingSettingsView::notify() {
  if (onChange_) onChange_();
}

void TradingSettingsView::onAppear() {
  const auto current = settings_.snapshot();
  savedBaseline_ = current;
  draft_ = current;
  // A sheet that is shown again starts uncommitted, so closing it without a button rolls back
  // again.
  didCommit_ = false;
  settings_.apply(draft_);
  notify();
}

void TradingSettingsView::restoreBaseline() {
  // persistAll() takes no settings and writes what the store holds, so the baseline has to be
  // applied before it.
  settings_.apply(savedBaseline_);
  settings_.persistAll();
}

void TradingSettingsView::finish() {
  // Set before dismiss_ runs: if dismissing leads to onDisappear(), the flag stops it from
  // restoring the old baseline over settings that were just saved.
  didCommit_ = true;
  notify();
  if (dismiss_) dismiss_();
}

void TradingSettingsView::onDisappear() {
  // After Save or Cancel the outcome is settled, and a locked sheet has refused its edits, so
  // neither case has anything to roll back.
  if (didCommit_ || locked_) return;
  // Closed without a button: what the sheet opened with comes back, and is written.
  didCommit_ = true;
  restoreBaseline();
}

void TradingSettingsView::save() {
  if (!locked_) {
    settings_.apply(draft_);
    settings_.persistAll();
    // With the baseline moved up to the draft, isUnsaved() is already false when finish()
    // notifies.
    savedBaseline_ = draft_;
  }
  finish();
}

void TradingSettingsView::cancel() {
  if (!locked_) {
    restoreBaseline();
    // The draft follows the store back, so the notification in finish() no longer shows the
    // dropped edits as unsaved.
    draft_ = savedBaseline_;
  }
  finish();
}

// Goes back to the settings the sheet opened with, or last saved, and not just one edit. The sheet
// stays open and nothing is persisted.
void TradingSettingsView::undo() {
  if (locked_) return;
  setDraft(savedBaseline_);
}

void TradingSettingsView::loadPreset(MinimumHold minimumHold, int64_t capitalLimitUSD) {
  if (locked_) return;
  setDraft(TradingSettingsSnapshot::preset(minimumHold, capitalLimitUSD));
}

void TradingSettingsView::holdPreset() {
  if (locked_) return;
  setDraft(holdPresetSnapshot());
}

void TradingSettingsView::bracketPreset() {
  if (locked_) return;
  setDraft(bracketPresetSnapshot());
}

void TradingSettingsView::setDraft(const TradingSettingsSnapshot& next) {
  // Read before draft_ is overwritten, because the interlock below reacts to hold going from off
  // to on and not to hold being on.
  const bool holdWasOn = draft_.holdUntilProfit;
  draft_ = next;
  settings_.apply(draft_);
  // Hold until profit and the candle time exit exclude each other: turning hold on (by the
  // option, a preset or Undo) switches the time exit off.
  if (!holdWasOn && draft_.holdUntilProfit && draft_.timeBasedExitEnabled) {
    // The corrected draft needs a second apply, as the store already received the version with
    // both exits on. Observers are notified once, after the correction.
    draft_.timeBasedExitEnabled = false;
    settings_.apply(draft_);
  }
  notify();
}

void TradingSettingsView::change(const std::function<void(TradingSettingsSnapshot&)>& edit) {
  if (locked_) return;
  // The edit works on a copy so that setDraft() can still compare the old hold flag with the new
  // one.
  auto next = draft_;
  edit(next);
  setDraft(next);
}

void TradingSettingsView::setGranularity(const std::string& granularity, bool on) {
  // Keeps at least one granularity enabled: with {"1h", "5m"} switching off "5m" leaves {"1h"},
  // and from then on every switch-off is refused.
  if (!on && draft_.enabledGranularities.size() < 2) return;
  change([&](TradingSettingsSnapshot& d) {
    if (on)
      d.enabledGranularities.insert(granularity);
    else
      d.enabledGranularities.erase(granularity);
  });
}

void TradingSettingsView::setCapitalLimitEnabled(bool on) {
  const int64_t suggested = suggestedCapitalLimit(watchlistCount(), draft_);
  change([&](TradingSettingsSnapshot& d) {
    // The amount is filled in only when the limit goes from off to on, so a repeated switch-on
    // keeps an amount edited since. Switching off leaves the amount in the draft, but the next
    // switch-on replaces it.
    if (on && !d.capitalLimitEnabled) d.capitalLimitUSD = suggested;
    d.capitalLimitEnabled = on;
  });
}

void TradingSettingsView::setPerCardBankrollEnabled(bool on) {
  change([&](TradingSettingsSnapshot& d) {
    if (on && !d.perCardBankrollEnabled) d.perCardBankrollUSD = matchingBankroll(d);
    d.perCardBankrollEnabled = on;
  });
}

void TradingSettingsView::applyCapitalFormula() {
  set(&TradingSettingsSnapshot::capitalLimitUSD, suggestedCapitalLimit(watchlistCount(), draft_));
}

void TradingSettingsView::matchBankroll() {
  set(&TradingSettingsSnapshot::perCardBankrollUSD, matchingBankroll(draft_));
}

// Off is itself one of the period values, so the earlier period is not remembered: after off,
// switching on gives monthly.
void TradingSettingsView::setCompoundingEnabled(bool on) {
  set(&TradingSettingsSnapshot::backtestCompoundingPeriod,
      on ? BacktestCompoundingPeriod::monthly : BacktestCompoundingPeriod::off);
}

BacktestCompoundingPeriod TradingSettingsView::compoundingPeriodSelection() const {
  // While compounding is off the selection reads monthly, the same period that
  // setCompoundingEnabled(true) would choose.
  return draft_.backtestCompoundingPeriod == BacktestCompoundingPeriod::off
             ? BacktestCompoundingPeriod::monthly
             : draft_.backtestCompoundingPeriod;
}

void TradingSettingsView::setCompoundingPeriod(BacktestCompoundingPeriod period) {
  set(&TradingSettingsSnapshot::backtestCompoundingPeriod, period);
}

void TradingSettingsView::setAggressionSliderValue(double value) {
  // llround() has no meaningful result for NaN or infinity, so such values are dropped. A finite
  // 72.6 becomes 73 before it is snapped.
  if (!std::isfinite(value)) return;
  set(&TradingSettingsSnapshot::backtestCompoundingAggressionPercent,
      snapAggressionPercent(int64_t(std::llround(value))));
}

void TradingSettingsView::setPatternEnabled(Pattern pattern, bool enabled) {
  // The guide's single switches can never empty the set: with one pattern left, every
  // switch-off is refused.
  if (!enabled && draft_.enabledPatterns.size() < 2) return;
  change([&](TradingSettingsSnapshot& d) {
    if (enabled)
      d.enabledPatterns.insert(rawValue(pattern));
    else
      d.enabledPatterns.erase(rawValue(pattern));
  });
}

void TradingSettingsView::replaceEnabledPatterns(std::set<int64_t> patterns) {
  // An empty selection is replaced by the pro patterns, so this path cannot leave the draft
  // without patterns either.
  if (patterns.empty()) patterns = TradingSettingsStore::proPatternIDs();
  set(&TradingSettingsSnapshot::enabledPatterns, std::move(patterns));
}

void TradingSettingsView::selectTab(SettingsTab tab) {
  selectedTab_ = tab;
  notify();
}

void TradingSettingsView::setShowCapFlow(bool shown) {
  showCapFlow_ = shown;
  notify();
}

std::string TradingSettingsView::lockMessage() const {
  // Asked afresh on each call. Without a callback the status reads idle with zero cards.
  const RunAllStatus status = runAll_ ? runAll_() : RunAllStatus{};
  return settingsLockMessage(status.isRunning, status.runningCardCount);
}

std::string TradingSettingsView::summary() const {
  return settingsSummary(draft_, isBacktestEdition());
}

int64_t TradingSettingsView::watchlistCount() const {
  return int64_t(symbolList_.symbols.get().size());
}

}  // namespace brevants
