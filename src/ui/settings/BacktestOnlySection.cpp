/*
 * Fills a vertical layout with the controls for backtest history depth and for compounding profits
 * during a replay. Getters read the draft settings through form.model() when called, and edits go
 * back through the model's setters. One predicate, a compounding period other than off, is both
 * the value of the toggle and the condition for the groups and pickers that depend on it. The
 * callbacks keep a reference to form, so form must outlive the widgets built here.
 */
#include "ui/settings/BacktestOnlySection.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <fmt/format.h>

#include <cmath>

#include "settings/SettingsTexts.h"
#include "ui/Labels.h"
#include "ui/Palette.h"
#include "ui/WheelGuard.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/SettingsForm.h"
#include "ui/settings/TradingSettingsTexts.h"

namespace brevants {

using Snapshot = TradingSettingsSnapshot;

// Call order is row order. The layout should already be installed on a widget, because
// rows->parentWidget() is null until then and is used as the parent of the plain labels.
void buildBacktestOnlySection(SettingsForm& form, QVBoxLayout* rows) {
  const QFont callout = textFont(TextStyle::callout);
  // The explicit return type matters: without it the lambda would return a copy of the whole
  // snapshot on every read. Callbacks capture d by value, which copies the small closure, so they
  // stay valid after this function returns.
  const auto& d = [&form]() -> const Snapshot& { return form.model().draft(); };
  const auto compounding = [d] { return d().backtestCompoundingPeriod != BacktestCompoundingPeriod::off; };

  form.addStepper(
          rows, [d] { return qs("History depth: " + historyDepthLabel(d().backtestMonths)); },
          [d] { return double(d().backtestMonths); }, 12, 120, 12,
          [&form](double v) { form.model().set(&Snapshot::backtestMonths, whole(v)); })
      ->setObjectName("historyDepthStepper");
  form.addText(
      rows,
      [] {
        // The 1 and 10 are typed in by hand and restate the stepper range above: 12 / 12 = 1 year
        // and 120 / 12 = 10 years. Change both together.
        return qs(fmt::format(
            "How far back history is fetched ({}–{} years). Alpaca SIP goes back ~10 years. Fine timeframes "
            "(1m–3m) rarely exceed 1–2 years of usable bars; coarser bars (15m–1h) can reach the full "
            "window. "
            "Changing this refetches on the next backtest.",
            1, 10));
      },
      callout);
  form.addToggle(rows, "Compound allocation during replay", compounding,
                 [&form](bool on) { form.model().setCompoundingEnabled(on); })
      ->setObjectName("compoundingToggle");
  form.addText(
      rows,
      [] {
        return QString::fromUtf8(
            "Each month or quarter, a share of realized profits (compounding aggression) scales per-trade "
            "notional and the capital cap — losses always hit 100%, floored at the minimums. Works with or "
            "without a capital cap on Run All. Live bots stay fixed.");
      },
      callout);
  // The static_cast is unchecked, so it relies on addGroup having given the group a QVBoxLayout.
  auto* runAllNote = form.addGroup(rows, compounding);
  form.addText(
      static_cast<QVBoxLayout*>(runAllNote->layout()),
      [] {
        return QString::fromUtf8(
            "Run All still maps every card first, then compounds in one fast chronological pass (not a "
            "second "
            "candle replay). Cards run one-after-another, but portfolio P/L must be applied in market time "
            "across all symbols — that can’t be done correctly inside a single sequential card pass.");
      },
      callout);
  rows->addWidget(makePlainLabel("Compound period", textFont(TextStyle::body), rows->parentWidget()));
  // Reads compoundingPeriodSelection() instead of the draft field, because that field can be off
  // and neither segment stands for off. Anything but quarterly selects segment 0.
  form.addSegments(
          rows, {"Monthly", "Quarterly"},
          [&form] {
            return form.model().compoundingPeriodSelection() == BacktestCompoundingPeriod::quarterly ? 1 : 0;
          },
          [&form](int i) {
            form.model().setCompoundingPeriod(i == 1 ? BacktestCompoundingPeriod::quarterly
                                                     : BacktestCompoundingPeriod::monthly);
          },
          compounding)
      ->setObjectName("compoundPeriodPicker");
  rows->addWidget(makePlainLabel("Compound allocation", textFont(TextStyle::body), rows->parentWidget()));
  // The enum value is used as the segment index and the index looks up the table on the way back,
  // so labels, enum values and table must share one order.
  form.addSegments(
          rows, {"Shared (equal)", "Per card"}, [d] { return int(d().backtestCompoundingAllocation); },
          [&form](int i) {
            form.model().set(&Snapshot::backtestCompoundingAllocation,
                             allBacktestCompoundingAllocations[size_t(i)]);
          },
          compounding)
      ->setObjectName("compoundAllocationPicker");

  auto* aggression = form.addGroup(rows, compounding);
  auto* a = static_cast<QVBoxLayout*>(aggression->layout());
  form.addText(
      a, [d] { return qs(aggressionExplanation(d())); }, callout);
  auto* valueRow = new QHBoxLayout;
  valueRow->addWidget(makePlainLabel("Compounding aggression", textFont(TextStyle::body), aggression));
  valueRow->addStretch(1);
  auto* value = makePlainLabel({}, textFont(TextStyle::body), aggression);
  value->setObjectName("aggressionValue");
  setTextColor(value, secondaryColor(form.host()));
  valueRow->addWidget(value);
  a->addLayout(valueRow);
  form.follow(
      [value, d] { value->setText(qs(fmt::format("{}%", d().backtestCompoundingAggressionPercent))); });
  // The slider works in steps of 5 %: a stored 75 gives 75 / 5 = 15, and position 15 writes back
  // 15 * 5 = 75. A stored 72 gives 14.4 and rounds to position 14, while the label above still
  // shows 72%.
  auto* sliderRow = new QHBoxLayout;
  // Positions 10…20 are 50…100 % in fives.
  form.addSlider(
          sliderRow, 10, 20,
          [d] { return int(std::llround(double(d().backtestCompoundingAggressionPercent) / 5.0)); },
          [&form](int k) { form.model().setAggressionSliderValue(double(k * 5)); })
      ->setObjectName("aggressionSlider");
  a->addLayout(sliderRow);
  form.addText(
      a,
      [] {
        return QString::fromUtf8(
            "Share of each period’s profits reinvested into the cap and $/trade. The rest is treated as cash "
            "withdrawn (doesn’t grow trade size). Losses always hit the book at 100%. Tax still uses "
            "full-year "
            "pretax P/L.");
      },
      callout);

  auto* tax = form.addGroup(rows, compounding);
  auto* t = static_cast<QVBoxLayout*>(tax->layout());
  auto* taxRow = new QHBoxLayout;
  taxRow->addWidget(makePlainLabel("Yearly tax (non-registered)", textFont(TextStyle::body), tax));
  auto* combo = new QComboBox(tax);
  combo->setObjectName("taxPicker");
  takeWheelOnlyWithFocus(combo);
  combo->addItems({"Off (pretax)", "Capital gains ~23%", "Business income ~46%"});
  // activated is emitted for a user's choice, not for setCurrentIndex(), so refreshing the box
  // does not write to the draft. The item order must match allBacktestCompoundTaxModes.
  QObject::connect(combo, &QComboBox::activated, form.host(), [&form](int i) {
    form.model().set(&Snapshot::backtestCompoundTaxMode, allBacktestCompoundTaxModes[size_t(i)]);
  });
  taxRow->addWidget(combo);
  taxRow->addStretch(1);
  t->addLayout(taxRow);
  form.follow([&form, combo, d] {
    const QSignalBlocker block(combo);
    combo->setCurrentIndex(int(d().backtestCompoundTaxMode));
    // This box is created directly and not by one of the form's add methods, so its editable state
    // is applied here.
    combo->setEnabled(form.editable());
  });
  form.addText(
      t,
      [] {
        return QString::fromUtf8(
            "Compound monthly/quarterly pretax. At each calendar year-end, tax the year's net if positive "
            "and "
            "withdraw that from the book. Intra-year losses offset wins first — closer to annual filing than "
            "taxing every winning month. Capital-gains ≈ ~23%; business income ≈ ~46%. No loss "
            "carryforward.");
      },
      callout);
  form.addText(
          t, [&form, d] { return qs(compoundingExample(d(), form.model().watchlistCount())); },
          textFont(TextStyle::caption, QFont::Medium))
      ->setObjectName("compoundingExample");
}

}  // namespace brevants
