/*
 * Builds the controls that decide how a position is closed: exit mode text, hold expiry, stop-loss
 * and take-profit bases for each side, the candle time exit and the minimum hold. The draft's
 * holdUntilProfit flag steers much of it: it selects the opening text, opens the expiry choices in
 * the backtesting edition and rules out the time exit. This section reads that flag but has no
 * control for it. As in the other sections, getters read the draft and setters write it through
 * the model.
 */
#include "ui/settings/ExitsSection.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <fmt/format.h>

#include <algorithm>

#include "settings/MinimumHold.h"
#include "settings/SettingsTexts.h"
#include "storage/ProductIdentity.h"
#include "trading/OptionsHold.h"
#include "ui/Labels.h"
#include "ui/Palette.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/SettingsForm.h"
#include "ui/settings/TradingSettingsTexts.h"

namespace brevants {

using Snapshot = TradingSettingsSnapshot;

void buildExitsSection(SettingsForm& form, QVBoxLayout* rows) {
  const QFont callout = textFont(TextStyle::callout);
  const auto& d = [&form]() -> const Snapshot& { return form.model().draft(); };
  form.addText(
          rows,
          [d] {
            // The order of the tests matters. Without hold mode the bracket text applies in either
            // edition; after that, the edition decides whether calendar expiry is mentioned,
            // because the expiry controls below need the backtesting edition.
            if (!d().holdUntilProfit)
              return QString::fromUtf8(
                  "Bracket: take-profit limit + stop-loss on every entry. Coefficients multiply average "
                  "candle "
                  "body "
                  "at entry — not a fixed %.");
            if (!isBacktestEdition())
              return QString::fromUtf8(
                  "Hold mode: positions stay open until take-profit fills. Stop-loss and candle time-exits "
                  "stay "
                  "off.");
            return QString::fromUtf8(
                "Hold mode: positions stay open until take-profit fills. Stop-loss and candle time-exits "
                "stay "
                "off. "
                "Turning on calendar expiry enables the experimental options sim (Black–Scholes reprice, "
                "spreads, "
                "intrinsic expiry) — marked Beta.");
          },
          callout)
      ->setObjectName("exitModeText");

  // The calendar expiry of the options simulation: the backtesting edition only, in hold mode.
  auto* expiry = form.addGroup(rows, [d] { return isBacktestEdition() && d().holdUntilProfit; });
  auto* e = static_cast<QVBoxLayout*>(expiry->layout());
  e->addWidget(makePlainLabel("Hold expiry", textFont(TextStyle::body), expiry));
  form.addSegments(
          e, {"Off", "3 mo", "6 mo", "1 yr"},
          [d] {
            // A stored value outside the four choices selects no segment.
            const auto known = holdExpiryMonthsFromRaw(d().holdExpiryMonths);
            if (!known) return -1;
            // The draft stores a number of months, not a position, so the segment is found by
            // searching the table. With the table in label order, a stored 6 is the third entry
            // and gives index 2. The setter goes the other way and stores the month value of the
            // chosen entry.
            return int(std::find(std::begin(allHoldExpiryMonths), std::end(allHoldExpiryMonths), *known) -
                       std::begin(allHoldExpiryMonths));
          },
          [&form](int i) { form.model().set(&Snapshot::holdExpiryMonths, int64_t(allHoldExpiryMonths[i])); })
      ->setObjectName("holdExpiryPicker");
  form.addText(
          e,
          [d] {
            // An unrecognised stored value is explained as off, although the picker then has no
            // segment selected.
            return qs(holdExpiryExplanation(
                holdExpiryMonthsFromRaw(d().holdExpiryMonths).value_or(HoldExpiryMonths::off)));
          },
          callout)
      ->setObjectName("holdExpiryText");
  // Placed inside the expiry group, so it also depends on that group's condition. An unrecognised
  // month count is treated like off here too.
  auto* blackScholes = form.addGroup(e, [d] {
    const auto known = holdExpiryMonthsFromRaw(d().holdExpiryMonths);
    return known && *known != HoldExpiryMonths::off;
  });
  form.addText(
      static_cast<QVBoxLayout*>(blackScholes->layout()),
      [] {
        // Worked through for an option that expires out of the money: its value is 0, so P/L = 0 −
        // premium − spread, which the text shortens to ≈ −premium.
        return QString::fromUtf8(
            "Exit value = Black–Scholes(exit price, strike = entry, time left, entry σ). P/L = value − "
            "premium − "
            "spread. Expiry pays intrinsic only (OTM ≈ −premium). Research approximation — not a live "
            "options "
            "desk.");
      },
      textFont(TextStyle::caption));

  // Builds the box for one side from its two field pointers. Capturing everything by reference is
  // fine for this helper, which is called only while the function runs; the callbacks inside it
  // last longer and therefore copy the widgets and fields they use. Copying field, a structured
  // binding, into a lambda needs C++20.
  auto sideBox = [&](const char* heading, double Snapshot::*sl, double Snapshot::*tp, const char* name) {
    auto* box = new TintedBox(0.04, 8, rows->parentWidget());
    box->setObjectName(name);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(10, 10, 10, 10);
    v->setSpacing(8);
    v->addWidget(makePlainLabel(heading, textFont(TextStyle::subheadline, QFont::DemiBold), box));
    for (auto [title, field] : {std::pair{"Stop-loss base", sl}, std::pair{"Take-profit base", tp}}) {
      auto* row = new QHBoxLayout;
      row->addWidget(makePlainLabel(title, textFont(TextStyle::body), box));
      row->addStretch(1);
      auto* value = makePlainLabel({}, textFont(TextStyle::body), box);
      value->setFixedWidth(56);
      value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      // Equal digit widths, a fixed column and right alignment keep the number from shifting as it
      // is stepped.
      value->setFont(monospaced(value->font()));
      row->addWidget(value);
      auto* stepperHost = new QVBoxLayout;
      // The stepper is given an empty text and its label is hidden below, because the value has
      // its own column. These fields are doubles, so the value is stored without whole() and shown
      // with two decimals.
      auto* stepper = form.addStepper(
          stepperHost, [] { return QString(); }, [d, field] { return d().*field; }, 1, 100, 1.0,
          [&form, field](double v) { form.model().set(field, v); });
      stepper->setObjectName(QString(name) + ":" + title);
      stepper->label()->hide();
      row->addLayout(stepperHost);
      v->addLayout(row);
      form.follow([value, d, field] { value->setText(qs(fmt::format("{:.2f}", d().*field))); });
    }
    auto* ratio = makePlainLabel({}, textFont(TextStyle::caption, QFont::Medium), box);
    ratio->setObjectName(QString(name) + ":ratio");
    setTextColor(ratio, secondaryColor(form.host()));
    v->addWidget(ratio);
    // The ratio line needs both bases, so it is set once per side, outside the loop over the two
    // rows.
    form.follow([ratio, d, sl, tp] { ratio->setText(qs(rewardRiskLine(d().*sl, d().*tp))); });
    rows->addWidget(box);
    return box;
  };
  sideBox("Longs", &Snapshot::longStopLossBase, &Snapshot::longTakeProfitBase, "longsBox");
  auto* shorts = sideBox("Shorts", &Snapshot::shortStopLossBase, &Snapshot::shortTakeProfitBase, "shortsBox");
  // Hiding the box leaves the stored short bases as they are, so they show again when shorts are
  // allowed.
  form.follow([shorts, d] { shorts->setVisible(d().allowShorts); });

  form.addToggle(
          rows, "Close if TP not hit in N candles", [d] { return d().timeBasedExitEnabled; },
          [&form](bool on) { form.model().set(&Snapshot::timeBasedExitEnabled, on); },
          [d] { return !d().holdUntilProfit; })
      ->setObjectName("timeExitToggle");
  // Both conditions are needed: hold mode disables the toggle above but does not clear its stored
  // flag, so the flag alone could leave these rows active.
  auto* timeRows = form.addGroup(rows, [d] { return d().timeBasedExitEnabled && !d().holdUntilProfit; });
  auto* tr = static_cast<QVBoxLayout*>(timeRows->layout());
  form.addStepper(
          tr, [d] { return qs(fmt::format("Exit after {} candles", d().timeExitCandles)); },
          [d] { return double(d().timeExitCandles); }, 5, 200, 5,
          [&form](double v) { form.model().set(&Snapshot::timeExitCandles, whole(v)); })
      ->setObjectName("timeExitStepper");
  form.addText(
      tr,
      [] {
        return QString::fromUtf8(
            "Uses each card's timeframe (e.g. 30 × 5m ≈ 2.5 hours). Cancels the bracket and "
            "market-closes.");
      },
      callout);
  auto* notUsed = form.addGroup(rows, [d] { return d().holdUntilProfit; });
  form.addText(
      static_cast<QVBoxLayout*>(notUsed->layout()),
      [] { return QString("Not used in hold-until-profit mode."); }, textFont(TextStyle::caption));

  rows->addWidget(
      makePlainLabel("Minimum hold (wait it out)", textFont(TextStyle::body), rows->parentWidget()));
  // The enum value doubles as the segment index, so the six labels, MinimumHold and
  // allMinimumHolds must keep the same order, with off first.
  form.addSegments(
          rows, {"Off", "1 day", "2 days", "1 week", "2 weeks", "1 month"},
          [d] { return int(d().minimumHold); },
          [&form](int i) { form.model().set(&Snapshot::minimumHold, allMinimumHolds[size_t(i)]); })
      ->setObjectName("minimumHoldPicker");
  form.addText(
          rows, [d] { return qs(minimumHoldExplanation(d().minimumHold)); }, callout)
      ->setObjectName("minimumHoldText");
  auto* holdRows = form.addGroup(rows, [d] { return d().minimumHold != MinimumHold::off; });
  auto* hr = static_cast<QVBoxLayout*>(holdRows->layout());
  form.addToggle(
      hr, "Still take profit during the hold", [d] { return d().minimumHoldAllowsTakeProfit; },
      [&form](bool on) { form.model().set(&Snapshot::minimumHoldAllowsTakeProfit, on); });
  form.addText(
      hr,
      [] {
        return QString::fromUtf8(
            "Live (Korvane): exit orders are still sent with every entry, but IBKR holds them inactive until "
            "the "
            "hold ends (Good After Time). Positions opened before turning this on keep their normal exits.");
      },
      textFont(TextStyle::caption));
}

}  // namespace brevants
