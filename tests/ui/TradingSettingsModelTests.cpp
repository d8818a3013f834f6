// The settings sheet's state and texts, without a screen.
#include <gtest/gtest.h>
#include <cmath>

#include "settings/SettingsTestSupport.h"
#include "storage/SymbolListStore.h"
#include "support/InMemoryPreferences.h"
#include "ui/settings/TradingSettingsTexts.h"
#include "ui/settings/TradingSettingsView.h"

namespace brevants::testing {
namespace {

// Exercises the settings view model and its text functions directly, with no widgets. The fixture
// opens a TradingSettingsView over a store; an edit goes through the view's draft into the store
// at once, but is written to the preferences only on commit or when the view disappears. So the
// tests read two places: the store for the live value, prefs for what was written. open() drops
// the writes recorded so far, so write counts start at zero for each opening, while the dismissal
// count runs on through a test. The preset and text tests need no fixture and compare snapshots or
// exact strings.
std::vector<std::string> watchlistOf(int n) {
  std::vector<std::string> out;
  // The first letter runs fastest: 0 gives SAA, 1 gives SBA, 26 gives SAB. Names stay distinct and
  // alphabetic up to 676 symbols.
  for (int i = 0; i < n; ++i) out.push_back(std::string("S") + char('A' + i % 26) + char('A' + i / 26));
  return out;
}

// Opens sheet models over a store prepared by the base fixture. The 25-symbol watchlist matters to
// the capital tests: half of it, rounded up, is the 13 symbols in their expected amounts.
class SheetModelTest : public SettingsStoreTest {
 protected:
  SheetModelTest() {
    seedExistingStore();
    makeStore();
    symbols.setSymbols(watchlistOf(25));
  }
  // Runs onAppear before clearing the write log, so nothing written while opening is counted
  // against the action a test performs next. The callback captures the fixture, which outlives the
  // returned view.
  std::unique_ptr<TradingSettingsView> open(bool locked = false) {
    auto view = std::make_unique<TradingSettingsView>(*store, locked, symbols, [this] { ++dismissals; });
    view->onAppear();
    prefs.forgetWrites();
    return view;
  }
  // The watchlist has preferences of its own, apart from prefs, so setting symbols does not
  // disturb the write counts. The three members must keep this order, because each takes the
  // address of those declared before it.
  InMemoryPreferences symbolPrefs;
  UserDefaultsManager symbolManager{&symbolPrefs, &cloud};
  SymbolListStore symbols{&symbolPrefs, &symbolManager};
  // Not reset by open(), so a test that opens several views expects a running total.
  int dismissals = 0;
};

// Each block is one opening of the sheet, and all of them share the store and the dismissal count.
// A block must therefore leave the store as it found it, or the comparisons with the opening
// snapshot in later blocks fail.
TEST_F(SheetModelTest, CommitModel) {
  {  // Cancel without changes still writes every key, once, as one batch.
    auto view = open();
    view->cancel();
    // Two different counts: persistedWrites counts batches, writes holds the individual keys. One
    // batch of 39 keys shows that the whole snapshot goes out together, not just the fields that
    // changed.
    EXPECT_EQ(prefs.persistedWrites, 1);
    EXPECT_EQ(prefs.writes.size(), 39u);
    EXPECT_TRUE(view->didCommit());
    EXPECT_EQ(dismissals, 1);
    view->onDisappear();
    EXPECT_EQ(prefs.persistedWrites, 1);  // the button already did the work
  }
  // Taken after the first Cancel, which left the settings unchanged, so it serves as the reference
  // for the remaining blocks.
  const auto opened = store->snapshot();
  {  // A preset reaches the store at once, unwritten; Cancel restores and writes the baseline.
    auto view = open();
    view->bracketPreset();
    EXPECT_EQ(store->enabledGranularities.get().size(), 6u);
    EXPECT_EQ(store->rsiUpOffset.get(), -6.0);
    EXPECT_EQ(prefs.persistedWrites, 0);
    EXPECT_TRUE(view->isUnsaved());
    EXPECT_TRUE(view->canUndo());
    // The baseline stays at the opening values while the draft moves away from it; this is what
    // Cancel falls back on.
    EXPECT_EQ(view->savedBaseline(), opened);
    view->cancel();
    EXPECT_EQ(store->snapshot(), opened);
    EXPECT_EQ(prefs.persistedWrites, 1);
    // Looks at the value written, not just the store: persisting before restoring would leave the
    // preset's -6 in the preferences.
    EXPECT_EQ(prefs.values.at("trading_rsiUpOffset"), PlistValue(0.0));
  }
  {  // A preset then Save writes the preset.
    auto view = open();
    view->loadPreset(MinimumHold::twoWeeks, 25050);
    view->save();
    EXPECT_EQ(prefs.persistedWrites, 1);
    EXPECT_EQ(prefs.values.at("trading_capitalLimitUSD"), PlistValue(25050));
    EXPECT_FALSE(view->isUnsaved());
    // Save left the preset in both the store and the preferences, so both are put back for the
    // blocks that follow.
    store->apply(opened);
    store->persistAll();
  }
  {  // A change and its reversal clear "Unsaved"; Undo restores without writing.
    auto view = open();
    view->set(&TradingSettingsSnapshot::tradeNotionalUSD, int64_t(1650));
    EXPECT_EQ(store->tradeNotionalUSD.get(), 1650);
    EXPECT_TRUE(view->isUnsaved());
    // Unsaved is a comparison with the baseline rather than a flag set by editing, so returning to
    // the opening amount clears it and leaves nothing to undo.
    view->set(&TradingSettingsSnapshot::tradeNotionalUSD, opened.tradeNotionalUSD);
    EXPECT_FALSE(view->isUnsaved());
    EXPECT_FALSE(view->canUndo());
    view->setGranularity("1h", true);
    view->setGranularity("1h", false);  // sets compare as sets
    EXPECT_FALSE(view->isUnsaved());
    view->setAllowShorts(true);
    view->undo();
    EXPECT_FALSE(store->allowShorts.get());
    EXPECT_EQ(prefs.persistedWrites, 0);
    EXPECT_EQ(dismissals, 3);  // undo keeps the sheet open
  }
  {  // Closed some other way: the baseline comes back and is written.
    auto view = open();
    view->setAllowShorts(true);
    // No button was pressed, so didCommit is still false and disappearing does the work of Cancel.
    // After a button, as in the first block, the same call writes nothing.
    view->onDisappear();
    EXPECT_FALSE(store->allowShorts.get());
    EXPECT_EQ(prefs.persistedWrites, 1);
  }
}

// The lock is enforced in the model itself, so each of these edits is ignored even when called
// without any disabled control in the way. The single dismissal comes from save(); the
// disappearance after it adds neither a dismissal nor a write.
TEST_F(SheetModelTest, LockedSheetChangesAndWritesNothing) {
  auto view = open(/*locked=*/true);
  const auto before = store->snapshot();
  view->bracketPreset();
  view->setAllowShorts(true);
  view->setPatternEnabled(Pattern::hammer, true);
  view->replaceEnabledPatterns({101});
  view->undo();
  EXPECT_EQ(store->snapshot(), before);
  EXPECT_FALSE(view->isUnsaved());
  view->save();  // Done only closes
  view->onDisappear();
  EXPECT_EQ(dismissals, 1);
  EXPECT_EQ(prefs.persistedWrites, 0);
  EXPECT_EQ(view->lockMessage(), "Bots are running — stop and restart the app to change settings.");
  // The last argument supplies the run-all status. With 2 in it the message speaks of a backtest
  // instead of running bots, though the view is locked in the same way.
  TradingSettingsView backtesting(*store, true, symbols, {}, [] { return RunAllStatus{false, 2}; });
  EXPECT_EQ(
      backtesting.lockMessage(),
      "A backtest is running — you can review these settings, but controls are locked until it finishes.");
}

// Hold mode and the time exit exclude each other: entering hold clears the exit in the draft and
// the store, whereas choosing bracket mode again leaves it alone.
TEST_F(SheetModelTest, HoldUntilProfitTurnsTheTimeExitOff) {
  auto view = open();
  view->setHoldUntilProfit(false);
  view->set(&TradingSettingsSnapshot::timeBasedExitEnabled, true);
  view->setHoldUntilProfit(false);  // Bracket again: unchanged
  EXPECT_TRUE(view->draft().timeBasedExitEnabled);
  view->setHoldUntilProfit(true);
  EXPECT_FALSE(view->draft().timeBasedExitEnabled);
  EXPECT_FALSE(store->timeBasedExitEnabled.get());
  // A preset that turns hold on does the same.
  view->setHoldUntilProfit(false);
  // The exit has to be on again here, or the check after the preset would pass without showing
  // anything.
  view->set(&TradingSettingsSnapshot::timeBasedExitEnabled, true);
  view->holdPreset();
  EXPECT_FALSE(store->timeBasedExitEnabled.get());
}

TEST_F(SheetModelTest, LastGranularityAndLastPatternStayOn) {
  auto view = open();
  // Edits the draft through a function, which allows a state with exactly one timeframe whatever
  // the store held before.
  view->change([](TradingSettingsSnapshot& d) { d.enabledGranularities = {"15m"}; });
  view->setGranularity("15m", false);
  EXPECT_EQ(view->draft().enabledGranularities, GranularitySet{"15m"});
  view->setGranularity("1h", true);
  // The same call that was refused above now succeeds, because 1h remains enabled.
  view->setGranularity("15m", false);
  EXPECT_EQ(store->enabledGranularities.get(), GranularitySet{"1h"});

  // An empty replacement is not refused like the last switch; it falls back to the pro set, so the
  // store still never ends up without patterns here.
  view->replaceEnabledPatterns({});
  EXPECT_EQ(store->enabledPatterns.get(), TradingSettingsStore::proPatternIDs());
  view->replaceEnabledPatterns({101, 102});
  EXPECT_EQ(store->enabledPatterns.get(), (PatternIdSet{101, 102}));
  // Adding testerSmoke, whose id is 1, first is what lets both others go: {101, 102} becomes {1,
  // 101, 102}, then loses hammer and engulfing and ends as {1}.
  view->setPatternEnabled(Pattern::testerSmoke, true);
  view->setPatternEnabled(Pattern::hammer, false);
  view->setPatternEnabled(Pattern::engulfing, false);
  EXPECT_EQ(store->enabledPatterns.get(), PatternIdSet{1});
  view->setPatternEnabled(Pattern::five, false);  // refused even for a pattern that is off
  EXPECT_EQ(store->enabledPatterns.get(), PatternIdSet{1});
}

// Switching an amount on fills it from the trade size, replacing what was stored; switching it off
// keeps the amount last entered.
TEST_F(SheetModelTest, CapitalTogglesFillTheirAmounts) {
  auto view = open();
  view->change([](TradingSettingsSnapshot& d) {
    d.maxOpenPositionsPerCard = 2;
    d.tradeNotionalUSD = 1600;
    d.scaleInStepPercent = 0;
    d.capitalLimitEnabled = false;
    // A value that must disappear: enabling the limit below computes a new one instead of reviving
    // 7000.
    d.capitalLimitUSD = 7000;
  });
  view->setCapitalLimitEnabled(true);
  EXPECT_EQ(view->draft().capitalLimitUSD, 41600);  // 2 × 1600 × 13
  view->set(&TradingSettingsSnapshot::capitalLimitUSD, int64_t(9000));
  view->setCapitalLimitEnabled(false);
  EXPECT_EQ(view->draft().capitalLimitUSD, 9000);
  view->setPerCardBankrollEnabled(true);
  // Two open trades of $1600 on one card. Unlike the capital limit, this amount does not depend on
  // the watchlist.
  EXPECT_EQ(view->draft().perCardBankrollUSD, 3200);
  view->setCompoundingEnabled(true);
  EXPECT_EQ(view->draft().backtestCompoundingPeriod, BacktestCompoundingPeriod::monthly);
  view->setCompoundingEnabled(false);
  // The stored period is off by now, yet the picker's selection still reads monthly, so it has a
  // period to show while compounding is off.
  EXPECT_EQ(view->compoundingPeriodSelection(), BacktestCompoundingPeriod::monthly);
  // The slider snaps to the nearest 5 and halves go up: 72.4 gives 70, 72.5 gives 75. 49 rounds to
  // 50, and 103 would round to 105 but is held at 100.
  for (auto [slider, stored] :
       std::vector<std::pair<double, int64_t>>{{72.4, 70}, {72.5, 75}, {49, 50}, {103, 100}}) {
    view->setAggressionSliderValue(slider);
    EXPECT_EQ(store->backtestCompoundingAggressionPercent.get(), stored) << slider;
  }
}

// Later presets are built from earlier ones, so each list names just the differences and the
// comparison of whole snapshots catches a change in a field not listed. A deliberate change to the
// hold preset can therefore alter what is expected of the others.
TEST(SheetPresets, EveryPresetHoldsItsValues) {
  const auto hold = holdPresetSnapshot();
  EXPECT_TRUE(hold.holdUntilProfit);
  EXPECT_EQ(hold.holdExpiryMonths, 6);
  EXPECT_EQ(hold.longTakeProfitBase, 13.0);
  EXPECT_EQ(hold.tradeNotionalUSD, 1600);
  EXPECT_EQ(hold.perCardBankrollUSD, 3200);
  EXPECT_EQ(hold.capitalLimitUSD, 50000);
  EXPECT_EQ(hold.enabledGranularities, (GranularitySet{"15m", "10m", "5m", "3m"}));

  TradingSettingsSnapshot bracket = hold;
  bracket.holdUntilProfit = false;
  bracket.holdExpiryMonths = 0;
  bracket.longTakeProfitBase = 32.0;
  bracket.tradeNotionalUSD = 600;
  bracket.capitalLimitUSD = 30000;
  bracket.perCardBankrollUSD = 1200;
  bracket.backtestCompoundingPeriod = BacktestCompoundingPeriod::monthly;
  // With the base of 75 that the sheet shows for RSI overbought, an offset of -6 gives a threshold
  // of 69.
  bracket.rsiUpOffset = bracket.stoUpOffset = -6.0;
  bracket.rsiDownOffset = bracket.stoDownOffset = 6.0;
  bracket.volumeMultiplier = 1.0;
  bracket.enabledGranularities = {"1h", "30m", "20m", "15m", "10m", "5m"};
  EXPECT_EQ(bracketPresetSnapshot(), bracket);

  const auto& best = bestRunPresets();
  ASSERT_EQ(best.size(), 3u);
  const std::vector<std::pair<MinimumHold, int64_t>> args{
      {MinimumHold::twoWeeks, 25050}, {MinimumHold::oneWeek, 28050}, {MinimumHold::twoWeeks, 28050}};
  // Copies the bracket preset afresh on each turn, then applies what the best runs share. Just the
  // minimum hold and the cap vary, in the order of args, which must match the order of the list.
  for (size_t i = 0; i < best.size(); ++i) {
    auto expected = bracket;
    expected.tradeNotionalUSD = 1000;
    expected.volumeMultiplier = 1.2;
    expected.scaleInStepPercent = 25;
    expected.entrySpacing = EntrySpacing::twoWeeks;
    expected.minimumHold = args[i].first;
    expected.minimumHoldAllowsTakeProfit = true;
    expected.capitalLimitUSD = args[i].second;
    expected.backtestCompoundTaxMode = BacktestCompoundTaxMode::capitalGains;
    expected.tradingHoursEnabled = true;
    expected.enabledGranularities = {"1h", "30m", "20m", "15m"};
    EXPECT_EQ(best[i].make(), expected) << best[i].title;
  }
  EXPECT_STREQ(best[0].title, "Best run · 2-week hold, $25k cap (Oct 12 — 1005%, DD −28.3%)");
}

// The second argument adds the option parts, such as expiry and Ω. Without it the hold preset's
// six-month expiry is left out of the text, though the snapshot still contains it.
TEST(SheetTexts, SummaryParagraph) {
  const std::string pro = " · patterns all pro 5–21";
  auto hold = holdPresetSnapshot();
  EXPECT_EQ(
      settingsSummary(hold, false),
      "Longs only · hold until profit · max 2 open/card · $1600/trade · cap ~$50k · vol > 1.2×SMA20" + pro);
  EXPECT_TRUE(
      settingsSummary(hold, true)
          .starts_with("Longs only · hold until profit · expire 6 months · Ω≈3.5× · options β · max 2 "
                       "open/card · $1600/trade"));
  auto best = TradingSettingsSnapshot::preset(MinimumHold::twoWeeks, 25050);
  EXPECT_EQ(settingsSummary(best, false),
            "Bracket SL/TP · longs only · L SL 13.00 / TP 32.00 · no SL for 2 weeks · max 2 open/card · "
            "$1000/trade · scale-in +25% · entries ≥2 weeks apart · cap ~$25k · Monthly compound · shared · "
            "CG ~23% · vol > 1.2×SMA20 · hours 9:30–15:45 ET" +
                pro);
  // With one open trade per card, scale-in and entry spacing drop out of the text although the
  // snapshot still has 25% and two weeks: both concern a second trade.
  best.maxOpenPositionsPerCard = 1;
  best.allowShorts = true;
  best.backtestCompoundingPeriod = BacktestCompoundingPeriod::quarterly;
  best.backtestCompoundingAllocation = BacktestCompoundingAllocation::perCard;
  // With the tax mode off the paragraph gives the reinvested share, 95%, where the tax rate stood
  // before.
  best.backtestCompoundTaxMode = BacktestCompoundTaxMode::off;
  best.backtestCompoundingAggressionPercent = 95;
  EXPECT_EQ(
      settingsSummary(best, false),
      "Bracket SL/TP · long + short · L SL 13.00 / TP 32.00 · S SL 8.00 / TP 16.00 · no SL for 2 weeks · "
      "max 1 open/card · $1000/trade · cap ~$25k · Quarterly compound · per-card · reinvest 95% (backtest) · "
      "vol > 1.2×SMA20 · hours 9:30–15:45 ET" +
          pro);
  // In hold mode shorts change the opening words to the missing stop-loss rather than adding "long
  // + short". The per-card bankroll switched on below adds nothing to the text.
  hold.allowShorts = true;
  hold.backtestCompoundingPeriod = BacktestCompoundingPeriod::quarterly;
  hold.perCardBankrollEnabled = true;
  EXPECT_EQ(
      settingsSummary(hold, false),
      "Hold until profit · no stop-loss · max 2 open/card · $1600/trade · cap ~$50k · Quarterly compound · "
      "shared (backtest) · vol > 1.2×SMA20" +
          pro);
}

TEST(SheetTexts, CapitalSection) {
  TradingSettingsSnapshot d;  // $1600, 2 open, no scale-in
  EXPECT_EQ(maxDeployedPerCard(d), 3200);
  EXPECT_EQ(suggestedCapitalLimit(25, d), 41600);
  // An empty watchlist still counts as one symbol, so the suggestion is one card's $3200 and not
  // zero.
  EXPECT_EQ(suggestedCapitalLimit(0, d), 3200);
  EXPECT_EQ(capitalFormulaText(0, d),
            "Formula: $1600/trade × 2 open/card × 1 symbols (½ of 0-symbol watchlist)");
  EXPECT_TRUE(
      scaleInExplanation(d).starts_with("Each extra open trade on a card is sized the same as the first."));
  d.tradeNotionalUSD = 1000;
  d.maxOpenPositionsPerCard = 3;
  d.scaleInStepPercent = 25;
  EXPECT_EQ(
      scaleInExplanation(d),
      "Trade sizes while earlier trades on the card are still open: $1000 → $1250 → $1563. Sizing resets as "
      "trades close. Live, backtest, and capital cap all use the larger size.");
  // $1000, $1250 and $1562.50 make $3812.50, shown rounded up.
  EXPECT_EQ(maxDeployedPerCard(d), 3813);  // 1 + 1.25 + 1.5625
  EXPECT_EQ(capitalFormulaText(25, d),
            "Formula: $3813/card (3 open, +25% each) × 13 symbols (½ of 25-symbol watchlist)");
  // Three trades at the first size: the bankroll ignores the scale-in that raises the deployed
  // amount to $3813.
  EXPECT_EQ(matchingBankroll(d), 3000);
  d.enabledGranularities = {"1h", "15m", "7m"};
  // 7m is not a known timeframe and is not counted: 2 timeframes × 25 symbols.
  EXPECT_EQ(runAllCardCount(d, 25), 50);
  EXPECT_EQ(entrySpacingExplanation(EntrySpacing::week),
            "A card won’t open two new trades in the same calendar week (Mon–Sun).");
}

TEST(SheetTexts, BrokerCashStatus) {
  // Every age is taken from this fixed time, so texts such as "2.0h ago" do not depend on the
  // clock.
  const Date now = Date::fromEpoch(1'800'000'000);
  TradingSettingsSnapshot d;
  EXPECT_TRUE(brokerCashStatus(std::nullopt, std::nullopt, 0, d, now).warning);
  // 7300 seconds is 2.03 hours. The funds figure is ordinary, so age alone pauses the floor here.
  BrokerAccountSnapshot stale{.fetchedAt = now.adding(-7300), .moneyLeft = 5000.0};
  EXPECT_EQ(
      brokerCashStatus(stale, std::nullopt, 0, d, now).text,
      "IBKR cash floor paused — snapshot is stale (2.0h ago). Only the settings limit (if on) applies until "
      "you Refresh.");
  BrokerAccountSnapshot fresh{.fetchedAt = now.adding(-60), .moneyLeft = -5.0};
  // Negative funds, negative zero among them, read as $0; a missing or broken figure as a dash.
  for (auto [money, text] : std::vector<std::pair<std::optional<double>, std::string>>{
           {-5.0, "$0"}, {-0.0, "$0"}, {0.0, "$0"}, {std::nullopt, "—"}, {std::nan(""), "—"}}) {
    // Negative zero is not less than zero, so a plain sign check would miss it and formatting
    // could print "-0".
    fresh.moneyLeft = money;
    EXPECT_EQ(brokerCashPauseReason(fresh, now),
              "Available funds is " + text + " (likely from a full book — refresh after flattening)");
  }
  // A small positive figure is doubted too, but with a different message from the zero case.
  fresh.moneyLeft = 800.0;
  EXPECT_EQ(brokerCashPauseReason(fresh, now),
            "Available funds $800 looks inconsistent with a flat account — refresh Account Snapshot");
  // $60000 free plus $2500.40 deployed gives a budget of about $62500; the default settings limit
  // of $50000 is lower, so it becomes the cap. With the limit off the budget stands alone.
  auto ok = brokerCashStatus(fresh, 60000.0, 2500.4, d, now);
  EXPECT_EQ(ok.text,
            "Last pull: $60000 free + $2500 bot deployed → cash budget $62500 → live cap $50000 (min of cash "
            "budget + settings).");
  EXPECT_FALSE(ok.warning);
  d.capitalLimitEnabled = false;
  EXPECT_EQ(brokerCashStatus(fresh, 60000.0, 2500.4, d, now).text,
            "Last pull: $60000 free + $2500 bot deployed → cash budget $62500 → live cap $62500 (cash budget "
            "only).");
  // A snapshot from slightly in the future reads as new. Minutes and days are cut down, 90 seconds
  // to 1m and 25 hours to 1d, while hours keep one decimal.
  for (auto [elapsed, text] : std::vector<std::pair<double, std::string>>{{-5, "just now"},
                                                                          {59, "just now"},
                                                                          {90, "1m ago"},
                                                                          {3599, "59m ago"},
                                                                          {5400, "1.5h ago"},
                                                                          {90000, "1d ago"}})
    EXPECT_EQ(ageText(BrokerAccountSnapshot{.fetchedAt = now.adding(-elapsed)}, now), text);
}

TEST(SheetTexts, BacktestSection) {
  for (auto [months, text] : std::vector<std::pair<int64_t, std::string>>{
           {12, "1 year"}, {18, "18 months"}, {120, "10 years"}, {24, "2 years"}})
    EXPECT_EQ(historyDepthLabel(months), text);
  TradingSettingsSnapshot d;
  d.backtestCompoundingPeriod = BacktestCompoundingPeriod::quarterly;
  // $5000 reinvested over 25 symbols adds $200 to each trade. With no symbols the divisor is 1, so
  // the next check expects the full $5000 on top of $1600.
  EXPECT_EQ(compoundingExample(d, 25),
            "Example: +$5000 in a quarterly period at 100% → cap +$5000 (withdraw $0 cash), every card’s "
            "trade $1600 "
            "→ $1800 (+$200 = reinvested ÷ 25 symbols). A −$5000 month shrinks both at 100% (floored at "
            "minimums).");
  EXPECT_NE(compoundingExample(d, 0).find("$1600 → $6600 (+$5000 = reinvested ÷ 1 symbols)"),
            std::string::npos);
  d.backtestCompoundTaxMode = BacktestCompoundTaxMode::capitalGains;
  d.backtestCompoundingAggressionPercent = 75;
  // 75% of $5000 is $3750, or $150 for each of 25 symbols, and $1250 stays cash. The tax is 23% of
  // the full pretax $5000, not of the reinvested part.
  EXPECT_EQ(
      compoundingExample(d, 25),
      "Example: year nets +$5000 pretax. Monthly steps reinvest 75% (+$3750 to cap, +$150/trade on Shared; "
      "$1250 cash). At year-end, tax ≈ $1150 (CG ~23%) is withdrawn from the cap — not from each trade size "
      "again. A −$5000 year pays no tax.");
  d.backtestCompoundTaxMode = BacktestCompoundTaxMode::businessIncome;
  EXPECT_NE(compoundingExample(d, 25).find("tax ≈ $2300 (biz ~46%)"), std::string::npos);
  d.backtestCompoundTaxMode = BacktestCompoundTaxMode::off;
  d.backtestCompoundingAllocation = BacktestCompoundingAllocation::perCard;
  // The 75% set above still applies. The one winning card grows by $3750 ÷ 25 = $150, the same
  // step as on Shared, while the others stay put.
  EXPECT_EQ(
      compoundingExample(d, 25),
      "Example: if one card alone nets +$5000 at 75% → cap +$3750, that card’s trade $1600 → $1750; other "
      "cards unchanged. Losses on a card shrink only that card (100%).");
  EXPECT_TRUE(aggressionExplanation(d).starts_with("Per card: cap still gets 75% of portfolio profits"));
}

TEST(SheetTexts, ExitsFiltersAndUniverse) {
  // 32 ÷ 13 is 2.46, and the break-even rate is 13 ÷ (13 + 32), about 29%. A zero stop-loss is
  // given the ratio 0 below, which yields 100%.
  EXPECT_EQ(rewardRiskLine(13, 32), "Reward:risk ≈ 2.46 : 1 (TP ÷ SL) · break-even win rate ≈ 29%");
  EXPECT_EQ(rewardRiskLine(8, 8), "Reward:risk ≈ 1.00 : 1 (TP ÷ SL) · break-even win rate ≈ 50%");
  EXPECT_EQ(rewardRiskLine(0, 8), "Reward:risk ≈ 0.00 : 1 (TP ÷ SL) · break-even win rate ≈ 100%");
  // Arguments are value, step, lowest, highest and direction. 13.5 goes to 14.5, so a step adds to
  // the value without snapping it to whole numbers; 1195 + 15 below would pass 1200 and stops
  // there.
  EXPECT_EQ(stepReal(13.5, 1, 1, 100, true), 14.5);
  EXPECT_EQ(stepReal(100, 1, 1, 100, true), 100);
  EXPECT_EQ(stepInteger(240, 15, 240, 1200, false), 240);
  EXPECT_EQ(stepInteger(1195, 15, 240, 1200, true), 1200);
  EXPECT_EQ(clockText(570), "9:30");
  EXPECT_EQ(clockText(945), "15:45");
  // Minutes before midnight wrap into the previous day: -30 becomes 1410, which is 23:30.
  EXPECT_EQ(clockText(-30), "23:30");
  EXPECT_EQ(offsetThresholdText(75, -6), "69");
  EXPECT_EQ(offsetHelpText(75, -6), "Base 75 · offset -6");
  EXPECT_EQ(offsetThresholdText(25, 30), "55");
  // Listed from longest to shortest whatever the input order, with the unknown 7m left out.
  EXPECT_EQ(enabledGranularitiesText({"5m", "1h", "7m", "15m"}), "1h / 60m, 15m, 5m");
}

}  // namespace
}  // namespace brevants::testing
