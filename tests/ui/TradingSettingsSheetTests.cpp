// The settings sheet on screen (offscreen): keys, badge, controls and the dashboard's button.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include "alerts/AlertSessionCoordinator.h"
#include "backtest/BacktestRunAllCoordinator.h"
#include "settings/SettingsTestSupport.h"
#include "storage/ProductIdentity.h"
#include "storage/SymbolListStore.h"
#include "support/InMemoryPreferences.h"
#include "ui/BetaBadge.h"
#include "ui/BrevantsDashboardView.h"
#include "ui/BrevantsHeaderBar.h"
#include "ui/EquityCurveYAxisLabel.h"
#include "ui/Sheet.h"
#include "ui/backtest/CapitalCapTwoPassFlowchartView.h"
#include "ui/patterns/PatternGuideView.h"
#include "ui/patterns/PatternVisual.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/TradingSettingsSheet.h"
#include "ui/settings/TradingSettingsTexts.h"

namespace brevants::testing {
namespace {

// Drives the real sheet through clicks, keys and wheel events and checks what reaches the screen,
// the store and the preferences. The fixture shows the sheet in its dialog over a presenter
// window, and tests find controls by object name. A control changes the store at once, while prefs
// records writes and dismissals counts calls of the sheet's closing callback, so the three ways
// out, Save, Cancel and closing the window, can be told apart. Key tests depend on open()
// activating the dialog. The last tests cover the dashboard's route to the sheet, the two-pass
// chart and two small views without the fixture.
class SheetTest : public SettingsStoreTest {
 protected:
  SheetTest() {
    // The process keeps the product's names from their first reading. Pinned now, a bundle a test
    // installs (another edition's) cannot become them for the tests that follow.
    setProductName(productName_);
    setAppFolderName(appFolderName_);
    seedExistingStore();
    makeStore();
    // Three symbols, the number that the card count and the suggested capital limit are checked
    // against below.
    symbols.setSymbols({"AAPL", "MSFT", "NVDA"});
  }
  // Runs even when a failed assertion ends a test early, so an installed bundle cannot last into
  // the next test. The bundle goes first, then the names are pinned back.
  ~SheetTest() override {
    installBundleInfo(std::nullopt);
    setProductName(productName_);
    setAppFolderName(appFolderName_);
  }
  // The sheet in its window-modal dialog over a presenter, as the dashboard shows it.
  TradingSettingsSheet* open(bool locked = false) {
    // Replacing the presenter destroys the one from an earlier open(), so a test may open several
    // sheets in turn.
    presenter = std::make_unique<QWidget>();
    presenter->resize(900, 900);
    presenter->show();
    auto* sheet = new TradingSettingsSheet(
        *store, locked,
        [this] {
          ++dismissals;
          // The dialog pointer is still null while the sheet is being constructed, because
          // presentSheet returns it afterwards; hence the check. Closing here makes a dismissal
          // take the window down as well.
          if (dialog) dialog->close();
        },
        symbols);
    dialog = presentSheet(presenter.get(), sheet, "settingsSheet");
    dialog->activateWindow();
    // Keyboard tests read QApplication::focusWidget(), which needs an active window; without this
    // a key could have no widget to go to.
    QApplication::setActiveWindow(dialog);
    QApplication::processEvents();
    // Comes last so that writes made while the sheet was being built and shown are not counted.
    prefs.forgetWrites();
    return sheet;
  }
  // Reports a miss together with the object name, so a renamed control can be identified from the
  // failure message.
  template <typename W>
  W* find(TradingSettingsSheet* sheet, const QString& name) {
    auto* w = sheet->findChild<W*>(name);
    EXPECT_NE(w, nullptr) << name.toStdString();
    return w;
  }

  // Member initialisers run before the constructor body, so these hold the names in force before
  // the test changed anything; the constructor pins them and the destructor restores them.
  const std::string productName_ = productName();
  const std::string appFolderName_ = appFolderName();
  InMemoryPreferences symbolPrefs;
  UserDefaultsManager symbolManager{&symbolPrefs, &cloud};
  SymbolListStore symbols{&symbolPrefs, &symbolManager};
  std::unique_ptr<QWidget> presenter;
  // Becomes null by itself when the dialog is deleted, which is why tests accept either a null
  // pointer or a hidden dialog as closed.
  QPointer<QDialog> dialog;
  // Counts callback calls, not closed windows: closing the dialog from its frame leaves it
  // unchanged. It is not reset by open().
  int dismissals = 0;
};

TEST_F(SheetTest, ReturnSavesAndEscapeCancels) {
  auto* sheet = open();
  const int64_t opened = store->tradeNotionalUSD.get();
  find<StepperRow>(sheet, "notionalStepper")->incrementButton()->click();
  EXPECT_EQ(store->tradeNotionalUSD.get(), opened + 50);
  EXPECT_EQ(prefs.persistedWrites, 0);  // a control change writes nothing
  // Sent to the dialog, not to the Save button, so this covers Return as the sheet's default
  // action.
  QTest::keyClick(dialog, Qt::Key_Return);
  EXPECT_EQ(dismissals, 1);
  EXPECT_EQ(prefs.persistedWrites, 1);
  EXPECT_EQ(prefs.values.at("trading_tradeNotionalUSD"), PlistValue(opened + 50));
  QApplication::processEvents();
  EXPECT_TRUE(!dialog || !dialog->isVisible());

  sheet = open();
  find<StepperRow>(sheet, "notionalStepper")->incrementButton()->click();
  // The key goes to a slider that has no use for it and must travel up to the dialog to cancel.
  QTest::keyClick(find<QSlider>(sheet, "volumeMultiplierSlider"), Qt::Key_Escape);  // from a control
  EXPECT_EQ(dismissals, 2);
  EXPECT_EQ(store->tradeNotionalUSD.get(), opened + 50);
  // Cancel writes a batch too, and open() had reset the count. The value written is the second
  // opening's baseline, which already includes the 50 saved by the first.
  EXPECT_EQ(prefs.persistedWrites, 1);
  EXPECT_EQ(prefs.values.at("trading_tradeNotionalUSD"), PlistValue(opened + 50));
}

// Closing the window bypasses the sheet's callback, so dismissals stays 0, yet the baseline is
// still restored and written once.
TEST_F(SheetTest, ClosingTheWindowRestoresTheBaseline) {
  auto* sheet = open();
  find<QCheckBox>(sheet, "volumeToggle")->click();
  // Kept as the opposite of the opening state, so the test works whether the filter began on or
  // off.
  const bool changed = store->volumeFilterEnabled.get();
  dialog->close();
  EXPECT_EQ(store->volumeFilterEnabled.get(), !changed);
  EXPECT_EQ(prefs.persistedWrites, 1);
  EXPECT_EQ(dismissals, 0);
}

TEST_F(SheetTest, BadgeUndoAndSummaryFollowTheDraft) {
  auto* sheet = open();
  store->allowShorts.set(false);
  EXPECT_FALSE(sheet->unsavedBadge()->isVisible());
  EXPECT_FALSE(sheet->undoButton()->isEnabled());
  sheet->findChild<OptionCard*>("option:Longs + shorts")->click();
  EXPECT_TRUE(store->allowShorts.get());
  EXPECT_TRUE(sheet->unsavedBadge()->isVisible());
  EXPECT_TRUE(sheet->undoButton()->isEnabled());
  // The summary mentions shorts in different words by exit mode, so the expected phrase follows
  // whichever mode the store is in.
  EXPECT_TRUE(sheet->summaryLabel()->text().contains(
      store->holdUntilProfit.get() ? "Hold until profit · no stop-loss" : "long + short"));
  EXPECT_TRUE(find<QWidget>(sheet, "shortsBox")->isVisible());
  // Undo reverses everything the option changed, the shorts box included, but leaves the sheet
  // open.
  sheet->undoButton()->click();
  EXPECT_FALSE(store->allowShorts.get());
  EXPECT_FALSE(sheet->unsavedBadge()->isVisible());
  EXPECT_FALSE(sheet->undoButton()->isEnabled());
  EXPECT_FALSE(find<QWidget>(sheet, "shortsBox")->isVisible());
  EXPECT_EQ(dismissals, 0);
}

// The sliders move in whole ticks, so the setting has to be derived from the tick and not
// accumulated, and the labels must agree with the stored number.
TEST_F(SheetTest, SlidersAndSteppersGiveExactNumbers) {
  auto* sheet = open();
  auto* volume = find<QCheckBox>(sheet, "volumeToggle");
  if (!volume->isChecked()) volume->click();
  auto* multiplier = find<QSlider>(sheet, "volumeMultiplierSlider");
  multiplier->setValue(11);
  // Triggers the slider's own single step, the action an arrow key uses, rather than setting a
  // value.
  multiplier->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(store->volumeMultiplier.get(), 1.2);  // exactly, not 11 × 0.1 + 0.1
  EXPECT_EQ(find<QLabel>(sheet, "volumeMultiplierValue")->text(), "1.2×");
  // 30 is the last tick, so a further step stays at 3.0.
  multiplier->setValue(30);
  multiplier->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(store->volumeMultiplier.get(), 3.0);

  find<QSlider>(sheet, "offset:RSI overbought")->setValue(-6);
  EXPECT_EQ(store->rsiUpOffset.get(), -6.0);
  auto* value = find<QLabel>(sheet, "offsetValue:RSI overbought");
  EXPECT_EQ(value->text(), "69");
  EXPECT_EQ(value->toolTip(), "Base 75 · offset -6");

  auto* hours = find<QCheckBox>(sheet, "hoursToggle");
  if (!hours->isChecked()) hours->click();
  // Goes through the model instead of the steppers; the labels are checked straight after, so the
  // sheet must redraw in the course of the change.
  sheet->model().change([](TradingSettingsSnapshot& d) {
    d.tradingHoursStartMinutes = 570;
    d.tradingHoursEndMinutes = 945;
  });
  auto* from = find<StepperRow>(sheet, "hoursFromStepper");
  EXPECT_EQ(from->label()->text(), "From 9:30");
  EXPECT_EQ(find<StepperRow>(sheet, "hoursToStepper")->label()->text(), "To 15:45 (exclusive)");
  EXPECT_EQ(find<QLabel>(sheet, "hoursWindowText")->text(),
            "Window: 9:30–15:45 ET. Example 9:30–15:00 blocks entries from 3:00 PM onward.");
  // One step is 15 minutes: 570 becomes 585, or 9:45.
  from->incrementButton()->click();
  EXPECT_EQ(store->tradingHoursStartMinutes.get(), 585);
  hours->click();  // off: the steppers go, the minutes stay
  EXPECT_FALSE(from->isVisible());
  EXPECT_EQ(store->tradingHoursStartMinutes.get(), 585);
}

TEST_F(SheetTest, SectionsShowTheirRowsByTheDraft) {
  auto* sheet = open();
  auto& model = sheet->model();
  // Fixes each setting that the rows below depend on, so visibility does not hang on what the
  // store was prepared with.
  model.change([](TradingSettingsSnapshot& d) {
    d.maxOpenPositionsPerCard = 1;
    d.capitalLimitEnabled = true;
    d.backtestCompoundingPeriod = BacktestCompoundingPeriod::off;
    d.holdUntilProfit = false;
    d.timeBasedExitEnabled = true;
    d.timeExitCandles = 30;
  });
  // Spacing and scale-in concern a second trade on the same card, so they are hidden at a maximum
  // of 1 and appear when the stepper makes it 2.
  EXPECT_FALSE(find<QWidget>(sheet, "entrySpacingPicker")->isVisible());
  EXPECT_FALSE(find<QWidget>(sheet, "scaleInStepper")->isVisible());
  find<StepperRow>(sheet, "maxOpenStepper")->incrementButton()->click();
  EXPECT_TRUE(find<QWidget>(sheet, "entrySpacingPicker")->isVisible());

  // Compounding off: pickers disabled, the period reads Monthly, the aggression group hidden.
  auto* period = find<SegmentedPicker>(sheet, "compoundPeriodPicker");
  EXPECT_FALSE(period->isEnabled());
  // Index 0 is Monthly. The disabled picker shows it though the stored period is off, and
  // switching compounding on then stores that same period.
  EXPECT_EQ(period->selected(), 0);
  EXPECT_FALSE(find<QWidget>(sheet, "aggressionSlider")->isVisible());
  find<QCheckBox>(sheet, "compoundingToggle")->click();
  EXPECT_EQ(store->backtestCompoundingPeriod.get(), BacktestCompoundingPeriod::monthly);
  EXPECT_TRUE(period->isEnabled());
  EXPECT_TRUE(find<QWidget>(sheet, "aggressionSlider")->isVisible());

  // Exits: the time exit shows in bracket mode; hold mode turns it off and disables its switch.
  auto* timeExit = find<StepperRow>(sheet, "timeExitStepper");
  EXPECT_TRUE(timeExit->isVisible());
  EXPECT_EQ(timeExit->label()->text(), "Exit after 30 candles");
  sheet->findChild<OptionCard*>("option:Hold until profit")->click();
  EXPECT_FALSE(store->timeBasedExitEnabled.get());
  EXPECT_FALSE(find<QCheckBox>(sheet, "timeExitToggle")->isEnabled());
  EXPECT_FALSE(timeExit->isVisible());

  // The explainer shows only with the cap on, collapsed until asked for.
  auto* flow = find<DisclosureGroup>(sheet, "capFlowDisclosure");
  EXPECT_TRUE(flow->isVisible());
  EXPECT_FALSE(flow->isExpanded());
  flow->header()->click();
  EXPECT_TRUE(sheet->model().showCapFlow());
  auto* chart = flow->findChild<CapitalCapTwoPassFlowchartView*>();
  ASSERT_NE(chart, nullptr);
  // A card is one symbol on one timeframe, so the count is the enabled timeframes × the 3 symbols
  // of the fixture.
  const int64_t cards = int64_t(store->orderedEnabledGranularities().size()) * 3;
  EXPECT_EQ(chart->boxes().front()->box().title, CapitalCapTwoPassFlowchart::passOneTitle(cards));
  find<QCheckBox>(sheet, "capitalLimitToggle")->click();
  EXPECT_FALSE(flow->isVisible());
  EXPECT_FALSE(find<QPushButton>(sheet, "applyFormulaButton")->isEnabled());
  // Switching the cap back on recalculates it from the current trade settings, so the expected
  // amount is computed from a fresh snapshot.
  find<QCheckBox>(sheet, "capitalLimitToggle")->click();
  EXPECT_EQ(store->capitalLimitUSD.get(), suggestedCapitalLimit(3, store->snapshot()));
}

TEST_F(SheetTest, PatternsTabSwitchesReachTheStore) {
  auto* sheet = open();
  sheet->tabPicker()->segment(1)->click();
  EXPECT_EQ(sheet->model().selectedTab(), TradingSettingsView::SettingsTab::patterns);
  auto* guide = sheet->patternGuide();
  ASSERT_TRUE(guide->isVisible());
  guide->card(Pattern::harami)->toggle()->click();
  // 104 is the id under which harami is stored.
  EXPECT_TRUE(store->enabledPatterns.get().count(104));
  QApplication::processEvents();  // the guide redraws after the click
  // Looks the card up again after the redraw, so this checks what the guide now shows and not a
  // pointer held from before.
  EXPECT_TRUE(sheet->patternGuide()->card(Pattern::harami)->toggle()->isChecked());
  EXPECT_TRUE(sheet->unsavedBadge()->isVisible());
}

TEST_F(SheetTest, TabReachesEveryControlAndSpaceChooses) {
  auto* sheet = open();
  dialog->activateWindow();
  QApplication::setActiveWindow(dialog);
  sheet->tabPicker()->segment(0)->setFocus();
  std::vector<QWidget*> visited;
  // The limit of 400 ends the walk if focus goes round without reaching Save; the assertion after
  // the loop then reports it.
  for (int i = 0; i < 400 && QApplication::focusWidget() != sheet->saveButton(); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    visited.push_back(QApplication::focusWidget());
  }
  ASSERT_EQ(QApplication::focusWidget(), sheet->saveButton());
  auto reached = [&](QWidget* w) { return std::find(visited.begin(), visited.end(), w) != visited.end(); };
  for (auto* option : sheet->findChildren<OptionCard*>())
    EXPECT_TRUE(reached(option)) << option->text().toStdString();
  EXPECT_TRUE(reached(sheet->findChild<QPushButton*>("chip:1m")));
  EXPECT_TRUE(reached(find<StepperRow>(sheet, "notionalStepper")->incrementButton()));
  EXPECT_TRUE(reached(find<QCheckBox>(sheet, "volumeToggle")));
  // Tab skips disabled buttons, and Undo is disabled while nothing has changed.
  EXPECT_TRUE(reached(sheet->undoButton()) || !sheet->undoButton()->isEnabled());
  EXPECT_TRUE(reached(sheet->cancelButton()));

  auto* shorts = sheet->findChild<OptionCard*>("option:Longs + shorts");
  const bool before = store->allowShorts.get();
  shorts->setFocus();
  QTest::keyClick(shorts, Qt::Key_Space);
  EXPECT_TRUE(store->allowShorts.get());
  // If shorts were already allowed, choosing the option alters nothing and the badge must stay
  // hidden.
  EXPECT_EQ(sheet->unsavedBadge()->isVisible(), !before);
}

// On either tab, and whichever was chosen first, Tab runs from the tab picker through the body
// of the tab shown and then through the toolbar's buttons.
TEST_F(SheetTest, TabRunsThroughTheBodyBeforeTheToolbar) {
  // 0 is the trading tab and 1 the patterns tab. Returning to a tab is included because showing
  // the pages in a different order must not change the focus chain.
  const std::vector<std::vector<int>> choices = {{0}, {1}, {1, 0}, {1, 0, 1}};
  for (const auto& chosen : choices) {
    SCOPED_TRACE("tabs chosen: " + std::to_string(chosen.size()) + ", last " + std::to_string(chosen.back()));
    auto* sheet = open();
    for (int tab : chosen) sheet->tabPicker()->segment(tab)->click();
    QApplication::processEvents();
    QWidget* body = chosen.back() == 1 ? sheet->findChild<QWidget*>("patternsTab")
                                       : static_cast<QWidget*>(sheet->tradingScroll());
    auto* toolbar = find<QWidget>(sheet, "settingsToolbar");
    ASSERT_NE(body, nullptr);
    dialog->activateWindow();
    QApplication::setActiveWindow(dialog);
    QWidget* picker = sheet->tabPicker()->segment(1);  // the picker's last button
    // Starting at the picker's last button makes the next Tab leave the picker, so the first
    // letter recorded should already be B.
    picker->setFocus(Qt::TabFocusReason);
    // B for a control of the body, F for one of the toolbar, from the picker until Tab leaves both.
    std::string order;
    for (int i = 0; i < 400; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QWidget* at = QApplication::focusWidget();
      // isAncestorOf is false for the widget itself, so this matches controls inside the body and
      // not focus on the body.
      if (body->isAncestorOf(at))
        order += 'B';
      else if (toolbar->isAncestorOf(at))
        order += 'F';
      else
        break;
    }
    ASSERT_FALSE(order.empty());
    const size_t footer = order.find('F');
    ASSERT_NE(footer, std::string::npos) << order;
    EXPECT_GT(footer, 0u) << order;
    // The first letter that is not B must be the first F, so no control comes between the body and
    // the toolbar; the next check rules out a return to the body. A good order looks like BBBBFFF.
    EXPECT_EQ(order.find_first_not_of('B'), footer) << order;
    EXPECT_EQ(order.find('B', footer), std::string::npos) << order;
    // Undo is disabled on a fresh sheet, so it takes no place among the three.
    EXPECT_EQ(order.substr(footer), "FFF") << "Presets…, Cancel and Save";
  }
}

// However the patterns are chosen and whatever the desktop's font, the Patterns tab stays within
// its view: every switch can be reached without a sideways scroll.
TEST_F(SheetTest, PatternsTabNeverOutgrowsItsView) {
  const QFont desktop = QApplication::font();
  for (int points : {9, 10, 11, 12}) {
    QFont font = desktop;
    font.setPointSize(points);
    // The font applies to the whole application, so it is set before the sheet is built and the
    // layout is measured with it. The saved font goes back after the loops.
    QApplication::setFont(font);
    for (size_t preset = 0; preset < 3; ++preset) {
      SCOPED_TRACE(::testing::Message() << points << " pt, preset " << preset);
      auto* sheet = open();
      // Uses real mouse events at the button's centre instead of click(), so the button has to be
      // where it is drawn.
      QTest::mouseClick(sheet->tabPicker()->segment(1), Qt::LeftButton);
      auto* guide = sheet->patternGuide();
      QTest::mouseClick(guide->presetButtons()[preset], Qt::LeftButton);
      QApplication::processEvents();
      // One pattern off after the preset.
      for (const auto& visual : PatternVisual::allVisuals()) {
        // Skips patterns the preset left off, so the one clicked is switched off, which redraws
        // the cards in a mixed state.
        if (!store->enabledPatterns.get().count(visual.id())) continue;
        QTest::mouseClick(guide->card(visual.pattern)->toggle(), Qt::LeftButton);
        break;
      }
      QApplication::processEvents();
      auto* scroll = sheet->findChild<QScrollArea*>("patternsTab");
      ASSERT_NE(scroll, nullptr);
      QWidget* view = scroll->viewport();
      // The width is checked first: a dialog that grew with the font would make the fit below
      // meaningless.
      EXPECT_EQ(dialog->width(), 720);
      EXPECT_LE(scroll->widget()->width(), view->width());
      for (const auto& visual : PatternVisual::allVisuals()) {
        QWidget* toggle = guide->card(visual.pattern)->toggle();
        // In the viewport's coordinates a negative left edge or a right edge past its width would
        // mean sideways scrolling. The viewport leaves out the vertical scroll bar.
        const int left = toggle->mapTo(view, QPoint(0, 0)).x();
        EXPECT_GE(left, 0);
        EXPECT_LE(left + toggle->width(), view->width()) << PatternCard::title(visual).toStdString();
      }
      // Closes the sheet and restores the baseline, so the next preset starts from the same
      // patterns.
      sheet->model().cancel();
    }
  }
  QApplication::setFont(desktop);
}

// A slider or picker without the focus lets the wheel scroll the page; it never changes a setting.
TEST_F(SheetTest, TheWheelScrollsPastControlsWithoutFocus) {
  auto* sheet = open();
  // Switches on the settings whose rows contain sliders and pickers. Together with the opened
  // thresholds group this makes each collected control visible, as the loop requires.
  sheet->model().change([](TradingSettingsSnapshot& d) {
    d.volumeFilterEnabled = true;
    d.backtestCompoundingPeriod = BacktestCompoundingPeriod::monthly;
    d.backtestCompoundTaxMode = BacktestCompoundTaxMode::capitalGains;
    d.volumeMultiplier = 1.2;
  });
  find<DisclosureGroup>(sheet, "thresholdsDisclosure")->header()->click();
  QApplication::processEvents();
  std::vector<QWidget*> controls;
  for (auto* slider : sheet->findChildren<QSlider*>()) controls.push_back(slider);
  for (auto* picker : sheet->findChildren<QComboBox*>()) controls.push_back(picker);
  // Guards against an empty or shortened list, with which the loop would pass without testing
  // much.
  ASSERT_GE(controls.size(), 7u);
  // Sends one notch, 120 units of angle, to the middle of the control. A control that ignores the
  // event lets it pass to its parents, which is how the page gets to scroll.
  auto wheel = [](QWidget* target, bool down) {
    const QPoint at = target->rect().center();
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, down ? -120 : 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
  };
  auto* bar = sheet->tradingScroll()->verticalScrollBar();
  for (QWidget* control : controls) {
    SCOPED_TRACE(control->objectName().toStdString());
    ASSERT_TRUE(control->isVisible());
    // Puts the focus elsewhere first, since a focused control is allowed to use the wheel.
    sheet->cancelButton()->setFocus();
    sheet->tradingScroll()->ensureWidgetVisible(control);
    const int scrolled = bar->value();
    const auto before = store->snapshot();
    // Scrolls down unless the page is already at its end, and then up, so the bar has room to move
    // for each control.
    wheel(control, scrolled < bar->maximum());
    EXPECT_EQ(store->snapshot(), before);
    EXPECT_NE(bar->value(), scrolled);
    EXPECT_FALSE(control->hasFocus());
  }
  // With the focus, the wheel is the control's.
  auto* multiplier = find<QSlider>(sheet, "volumeMultiplierSlider");
  multiplier->setFocus();
  // The multiplier was set to 1.2 above and the unfocused notches left it there, so a different
  // value now comes from this notch.
  wheel(multiplier, false);
  EXPECT_NE(store->volumeMultiplier.get(), 1.2);
}

// Switching a pattern from the keyboard keeps the focus on its switch, so Tab goes on from there.
TEST_F(SheetTest, TabGoesOnFromASwitchedPattern) {
  auto* sheet = open();
  dialog->activateWindow();
  QApplication::setActiveWindow(dialog);
  sheet->tabPicker()->segment(1)->click();
  auto* guide = sheet->patternGuide();
  // A tracking pointer turns null if the guide destroys the switch while redrawing, so the later
  // check proves that the same widget survived.
  QPointer<SwitchToggle> harami = guide->card(Pattern::harami)->toggle();
  harami->setFocus(Qt::TabFocusReason);
  QTest::keyClick(harami, Qt::Key_Space);
  QApplication::processEvents();
  EXPECT_TRUE(store->enabledPatterns.get().count(104));
  ASSERT_TRUE(harami);  // the switch itself, not a rebuilt one
  ASSERT_EQ(QApplication::focusWidget(), harami.data());
  EXPECT_TRUE(harami->isChecked());
  QTest::keyClick(harami, Qt::Key_Tab);
  // Piercing line follows harami in the guide. Landing there shows that the focus chain was kept
  // and did not start over from the top.
  EXPECT_EQ(QApplication::focusWidget(), guide->card(Pattern::piercingLine)->toggle());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  EXPECT_TRUE(store->enabledPatterns.get().count(105));
}

// Return presses the focused button, Cancel included; elsewhere it saves. A focused button, the
// prominent Save too, is drawn with a ring.
TEST_F(SheetTest, ReturnPressesTheFocusedButton) {
  auto* sheet = open();
  const int64_t opened = store->tradeNotionalUSD.get();
  find<StepperRow>(sheet, "notionalStepper")->incrementButton()->click();
  // Cancel has the focus, so Return has to press it; if the sheet's Save action won, the raised
  // amount would remain in the store.
  sheet->cancelButton()->setFocus();
  QTest::keyClick(sheet->cancelButton(), Qt::Key_Return);
  EXPECT_EQ(dismissals, 1);
  EXPECT_EQ(store->tradeNotionalUSD.get(), opened);

  sheet = open();
  find<StepperRow>(sheet, "notionalStepper")->incrementButton()->click();
  sheet->undoButton()->setFocus();
  QTest::keyClick(sheet->undoButton(), Qt::Key_Return);
  EXPECT_EQ(store->tradeNotionalUSD.get(), opened);
  // Return was used up by Undo: the amount is back and the dismissal count has not moved, so the
  // sheet did not save as well.
  EXPECT_EQ(dismissals, 1);
  auto* chip = sheet->findChild<QPushButton*>("chip:1m");
  const bool oneMinute = store->enabledGranularities.get().count("1m") > 0;
  chip->setFocus();
  QTest::keyClick(chip, Qt::Key_Return);
  // Compares with the state before the key, so it works whether 1m began on or off. The chip flips
  // without closing the sheet.
  EXPECT_NE(store->enabledGranularities.get().count("1m") > 0, oneMinute);
  EXPECT_EQ(dismissals, 1);

  // Taken while the chip has the focus, so the only thing that changes before the second picture
  // is Save's focus ring.
  const QImage plain = sheet->saveButton()->grab().toImage();
  sheet->saveButton()->setFocus();
  EXPECT_NE(sheet->saveButton()->grab().toImage(), plain);
  QTest::keyClick(sheet->saveButton(), Qt::Key_Return);
  EXPECT_EQ(dismissals, 2);
  // The flipped timeframe is still in the store after closing, which tells Save from Cancel:
  // Cancel would have restored it.
  EXPECT_NE(store->enabledGranularities.get().count("1m") > 0, oneMinute);

  // On a switch, which is no button, Return saves.
  sheet = open();
  auto* volume = find<QCheckBox>(sheet, "volumeToggle");
  volume->setFocus();
  QTest::keyClick(volume, Qt::Key_Return);
  EXPECT_EQ(dismissals, 3);
}

// Undo disabled reads disabled: its text fades.
TEST_F(SheetTest, DisabledUndoLooksDisabled) {
  auto* sheet = open();
  auto* undo = sheet->undoButton();
  ASSERT_FALSE(undo->isEnabled());
  // The picture of the disabled button is taken first, because the next click makes a change and
  // enables Undo.
  const QImage disabled = undo->grab().toImage();
  find<StepperRow>(sheet, "notionalStepper")->incrementButton()->click();
  ASSERT_TRUE(undo->isEnabled());
  EXPECT_NE(undo->grab().toImage(), disabled);
  const QPalette p = undo->palette();
  // Requires the disabled text to have less than 60% of the active text's opacity, so the fading
  // is visible and not merely a different shade.
  EXPECT_LT(p.color(QPalette::Disabled, QPalette::ButtonText).alphaF(),
            p.color(QPalette::Active, QPalette::ButtonText).alphaF() * 0.6);
}

// The two-pass explainer fits the sheet at its opening width, in two rows at most.
TEST_F(SheetTest, TwoPassExplainerFitsTheSheet) {
  auto* sheet = open();
  sheet->model().change([](TradingSettingsSnapshot& d) { d.capitalLimitEnabled = true; });
  auto* flow = find<DisclosureGroup>(sheet, "capFlowDisclosure");
  flow->header()->click();
  QApplication::processEvents();
  auto* chart = flow->findChild<CapitalCapTwoPassFlowchartView*>();
  ASSERT_NE(chart, nullptr);
  EXPECT_LE(chart->rowCount(), 2);
  QWidget* view = sheet->tradingScroll()->viewport();
  for (auto* box : chart->boxes()) {
    const int left = box->mapTo(view, QPoint(0, 0)).x();
    EXPECT_LE(left + box->width(), view->width());
    // Fitting the viewport is not enough: a box could lie within it and still stick out of the
    // chart, so the right edge is checked against both.
    EXPECT_LE(box->mapTo(chart, QPoint(box->width(), 0)).x(), chart->width());
  }
}

// The option rows depend on the edition, which is taken from the bundle information, so the bundle
// is installed before the sheet is opened.
TEST_F(SheetTest, BacktestingEditionShowsTheOptionsRows) {
  installBundleInfo(BundleInfo{"Ostrel", {}});
  ASSERT_TRUE(isBacktestEdition());
  // Applied before opening, so the preset is the baseline and the later Cancel returns to it.
  store->apply(holdPresetSnapshot());  // hold until profit, 6-month expiry
  auto* sheet = open();
  auto* expiry = find<SegmentedPicker>(sheet, "holdExpiryPicker");
  EXPECT_TRUE(expiry->isVisible());
  // The picker's index, not the months: index 2 stands for 6 months, and index 3, clicked below,
  // for 12.
  EXPECT_EQ(expiry->selected(), 2);
  EXPECT_TRUE(
      find<QLabel>(sheet, "holdExpiryText")->text().startsWith("~6-month ATM option (sizing Ω ≈ 3.5×)"));
  EXPECT_TRUE(sheet->findChild<OptionCard*>("option:Hold until profit")->findChild<BetaBadge*>());
  EXPECT_TRUE(sheet->summaryLabel()->text().contains("expire 6 months · Ω≈3.5× · options β"));
  // The picker has no segment for 5 months, so none is selected and the text falls back to a hold
  // without expiry.
  sheet->model().set(&TradingSettingsSnapshot::holdExpiryMonths, int64_t(5));
  EXPECT_EQ(expiry->selected(), -1);
  EXPECT_EQ(find<QLabel>(sheet, "holdExpiryText")->text(),
            "No option expiry — stock-sized holds until take-profit.");
  expiry->segment(3)->click();
  EXPECT_EQ(store->holdExpiryMonths.get(), 12);
  sheet->findChild<OptionCard*>("option:Bracket")->click();
  EXPECT_FALSE(expiry->isVisible());
  sheet->model().cancel();
  installBundleInfo(std::nullopt);
  EXPECT_FALSE(isBacktestEdition());
}

// In a locked sheet the editing buttons are not created at all, so their accessors return null,
// while the settings remain on view but disabled.
TEST_F(SheetTest, LockedSheetOffersOnlyDone) {
  auto* sheet = open(/*locked=*/true);
  const auto before = store->snapshot();
  EXPECT_EQ(sheet->cancelButton(), nullptr);
  EXPECT_EQ(sheet->undoButton(), nullptr);
  EXPECT_EQ(sheet->presetsButton(), nullptr);
  EXPECT_TRUE(sheet->lockLabel()->isVisible());
  EXPECT_EQ(sheet->lockLabel()->text(), "Bots are running — stop and restart the app to change settings.");
  for (auto* box : sheet->findChildren<QCheckBox*>())
    EXPECT_FALSE(box->isEnabled()) << box->text().toStdString();
  for (auto* slider : sheet->findChildren<QSlider*>()) EXPECT_FALSE(slider->isEnabled());
  for (auto* option : sheet->findChildren<OptionCard*>()) EXPECT_FALSE(option->isEnabled());
  EXPECT_FALSE(find<StepperRow>(sheet, "notionalStepper")->incrementButton()->isEnabled());
  EXPECT_FALSE(sheet->unsavedBadge()->isVisible());
  // Escape writes nothing and does not reach the closing callback: the count is still 1 after the
  // Return further down.
  QTest::keyClick(dialog, Qt::Key_Escape);
  EXPECT_EQ(prefs.persistedWrites, 0) << (prefs.writes.empty() ? "" : prefs.writes[0].first);
  EXPECT_EQ(store->snapshot(), before);
  // A running backtest explains the lock instead.
  auto& runAll = BacktestRunAllCoordinator::shared();
  // Set before opening, and set back to 0 afterwards because the coordinator is shared with other
  // tests. The second sheet still closes without writing after that reset.
  runAll.runningCardCount.set(2);
  auto* again = open(true);
  EXPECT_EQ(
      again->lockLabel()->text(),
      "A backtest is running — you can review these settings, but controls are locked until it finishes.");
  runAll.runningCardCount.set(0);
  QTest::keyClick(dialog, Qt::Key_Return);  // Done
  EXPECT_EQ(dismissals, 1);
  EXPECT_EQ(prefs.persistedWrites, 0);
}

// Checks that the dashboard derives the lock from the session's running state at the moment the
// sheet is opened.
TEST(SettingsSheetFromDashboard, OpensEditableOrLockedBySession) {
  auto& session = AlertSessionCoordinator::shared();
  BrevantsDashboardView dashboard;
  dashboard.resize(960, 640);  // the window's least size
  dashboard.show();
  dashboard.header()->settingsButton()->click();
  auto* sheet = dashboard.openSheet() ? dashboard.openSheet()->findChild<TradingSettingsSheet*>() : nullptr;
  ASSERT_NE(sheet, nullptr);
  EXPECT_FALSE(sheet->model().locked());
  EXPECT_GE(dashboard.openSheet()->width(), 720);
  EXPECT_GE(dashboard.openSheet()->minimumHeight(), 560);
  sheet->cancelButton()->click();
  // Lets the first sheet finish closing, so openSheet() below refers to the new one.
  QApplication::processEvents();
  session.isRunning.set(true);
  dashboard.header()->settingsButton()->setEnabled(true);
  // Called directly, so the result does not depend on whether the header allows a click while a
  // session runs.
  dashboard.showSettings();
  sheet = dashboard.openSheet()->findChild<TradingSettingsSheet*>();
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(sheet->model().locked());
  EXPECT_NE(sheet->doneButton(), nullptr);
  // The session object is shared, so its state is put back before the sheet is closed and later
  // tests begin with it stopped.
  session.isRunning.set(false);
  sheet->doneButton()->click();
  QApplication::processEvents();
}

TEST(TwoPassExplainer, BoxesFollowTheInputs) {
  using Chart = CapitalCapTwoPassFlowchart;
  // A missing, zero or negative count gives the general title. A count of 1 is printed without a
  // special singular.
  for (auto [count, title] :
       std::vector<std::pair<std::optional<int64_t>, std::string>>{{std::nullopt, "Pass 1: run all cards"},
                                                                   {0, "Pass 1: run all cards"},
                                                                   {-3, "Pass 1: run all cards"},
                                                                   {1, "Pass 1: run all 1 cards"},
                                                                   {12, "Pass 1: run all 12 cards"}})
    EXPECT_EQ(Chart::passOneTitle(count), title);
  const auto plain = Chart::boxes(12, std::nullopt);
  ASSERT_EQ(plain.size(), 6u);
  EXPECT_EQ(plain[4].title, "Pass 2: filter pass 1 results");
  EXPECT_EQ(plain[4].subtitle, "no re-simulation");
  EXPECT_EQ(plain[1].subtitle, std::nullopt);
  for (const auto& b : plain) {
    EXPECT_EQ(b.fillOpacity, 0.04);
    EXPECT_FALSE(b.orangeOutline);
    EXPECT_EQ(b.outlineWidth, 1);
  }
  // Box 0 opens the first pass and box 4 the second. Highlighting a pass changes outline, width
  // and fill of that one box and must leave the other five plain.
  for (auto [pass, index] :
       {std::pair{Chart::HighlightPass::discovery, 0}, std::pair{Chart::HighlightPass::enforcement, 4}}) {
    const auto boxes = Chart::boxes(12, pass);
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(boxes[size_t(i)].highlighted, i == index);
      EXPECT_EQ(boxes[size_t(i)].orangeOutline, i == index);
      EXPECT_EQ(boxes[size_t(i)].outlineWidth, i == index ? 2 : 1);
      EXPECT_EQ(boxes[size_t(i)].fillOpacity, i == index ? 0.08 : 0.04);
    }
  }
  // However narrow, every box stays inside the chart: the boxes wrap onto further rows.
  CapitalCapTwoPassFlowchartView view(12, Chart::HighlightPass::enforcement);
  for (int width : {1200, 620, 300}) {
    // The height is asked for the given width, since wrapping onto more rows needs more of it; a
    // fixed height could cut off the lower boxes.
    view.resize(width, view.heightForWidth(width));
    view.show();
    QApplication::processEvents();
    for (auto* box : view.boxes()) {
      const QRect r(box->mapTo(&view, QPoint(0, 0)), box->size());
      EXPECT_TRUE(view.rect().contains(r)) << width;
    }
    // 1000 just separates the tested widths: all boxes fit one row at 1200 and wrap at 620 and
    // 300.
    EXPECT_EQ(view.rowCount() > 1, width < 1000) << width;
  }
  EXPECT_EQ(view.title(), "Why Run All uses 2 passes");
}

TEST(SmallViews, BetaBadgeAndAxisLabel) {
  BetaBadge badge;
  EXPECT_EQ(badge.text(), "Beta");
  EXPECT_EQ(badge.accessibleName(), "Beta");
  QWidget chart;
  // Without a text, or with the label switched off, apply hands back the chart itself; otherwise
  // it returns a new widget that becomes the chart's parent.
  EXPECT_EQ((EquityCurveYAxisLabel{std::nullopt, true}.apply(&chart)), &chart);
  EXPECT_EQ((EquityCurveYAxisLabel{QString("Equity"), false}.apply(&chart)), &chart);
  auto* labelled = EquityCurveYAxisLabel{QString("Equity"), true}.apply(&chart);
  ASSERT_NE(labelled, &chart);
  auto* axis = labelled->findChild<VerticalLabel*>();
  ASSERT_NE(axis, nullptr);
  EXPECT_EQ(axis->text(), "Equity");
  EXPECT_EQ(chart.parentWidget(), labelled);
  // The chart lives on the stack, so it must leave its parent before that is deleted: a Qt parent
  // deletes its children, and the chart would be destroyed twice.
  chart.setParent(nullptr);
  delete labelled;
}

}  // namespace
}  // namespace brevants::testing
