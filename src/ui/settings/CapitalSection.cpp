/*
 * Builds the controls for trade size, open positions per card, the options bankroll and the two
 * limits on deployed capital. Values travel from the model's draft to the widgets through getters
 * and follow callbacks, and return through model setters. Some rows depend on settings edited
 * elsewhere: the bankroll group needs hold mode and a hold expiry, both of which the exits section
 * writes to the same draft. The broker cash line also reads two shared stores, for the account
 * snapshot and the capital now deployed.
 */
#include "ui/settings/CapitalSection.h"
#include "ui/WrappedLabel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "platform/Clock.h"
#include "settings/SettingsTexts.h"
#include "storage/ProductIdentity.h"
#include "trading/BrokerAccountSnapshotStore.h"
#include "trading/DeployedCapitalStore.h"
#include "ui/BetaBadge.h"
#include "ui/Buttons.h"
#include "ui/Labels.h"
#include "ui/Palette.h"
#include "ui/backtest/CapitalCapTwoPassFlowchartView.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/SettingsForm.h"
#include "ui/settings/TradingSettingsTexts.h"

namespace brevants {

using Snapshot = TradingSettingsSnapshot;

void buildCapitalSection(SettingsForm& form, QVBoxLayout* rows) {
  const QFont callout = textFont(TextStyle::callout);
  // Shared by the whole-number settings here. The pointer to member names the field, so one getter
  // and one setter serve them all; the stepper works in doubles and whole() converts the value
  // before it is stored. An empty enabled function means no extra condition is given.
  auto intStepper = [&form](QVBoxLayout* r, std::function<QString()> label, int64_t Snapshot::*field,
                            double lower, double upper, double step, std::function<bool()> enabled = {}) {
    return form.addStepper(
        r, std::move(label), [&form, field] { return double(form.model().draft().*field); }, lower, upper,
        step, [&form, field](double v) { form.model().set(field, whole(v)); }, std::move(enabled));
  };
  const auto& d = [&form]() -> const Snapshot& { return form.model().draft(); };

  intStepper(
      rows, [d] { return qs(fmt::format("Notional per trade: ${}", d().tradeNotionalUSD)); },
      &Snapshot::tradeNotionalUSD, 100, 25000, 50)
      ->setObjectName("notionalStepper");
  form.addText(
      rows,
      [d] {
        return qs(fmt::format("Share qty = floor(${} / price). Live, backtest, and deployed-capital math.",
                              d().tradeNotionalUSD));
      },
      callout);
  intStepper(
      rows,
      [d] { return qs(fmt::format("Max open per symbol × timeframe: {}", d().maxOpenPositionsPerCard)); },
      &Snapshot::maxOpenPositionsPerCard, 1, 15, 1)
      ->setObjectName("maxOpenStepper");
  form.addText(
      rows, [d] { return qs(fmt::format("Max deployed on one card ≈ ${}.", maxDeployedPerCard(d()))); },
      callout);

  // Spacing and scale-in concern second and later entries on a card, so with a maximum of 1 there
  // is nothing for them to act on.
  auto* multi = form.addGroup(rows, [d] { return d().maxOpenPositionsPerCard >= 2; });
  auto* m = static_cast<QVBoxLayout*>(multi->layout());
  m->addWidget(makePlainLabel("Time between entries", textFont(TextStyle::body), multi));
  // The segment index is the enum value itself, so the four labels must stay in the order of
  // allEntrySpacings.
  form.addSegments(
          m, {"1 week", "2 weeks", "1 month", "1 quarter"}, [d] { return int(d().entrySpacing); },
          [&form](int i) { form.model().set(&Snapshot::entrySpacing, allEntrySpacings[size_t(i)]); })
      ->setObjectName("entrySpacingPicker");
  form.addText(
      m, [d] { return qs(entrySpacingExplanation(d().entrySpacing)); }, callout);
  intStepper(
      m,
      [d] {
        // Zero is the lower end of the stepper and means off, so it gets its own wording instead
        // of "+0%".
        return d().scaleInStepPercent <= 0
                   ? QString("Scale-in: off")
                   : qs(fmt::format("Scale-in: +{}% per extra trade", d().scaleInStepPercent));
      },
      &Snapshot::scaleInStepPercent, 0, 100, 5)
      ->setObjectName("scaleInStepper");
  form.addText(
      m, [d] { return qs(scaleInExplanation(d())); }, callout);

  // The options-style bankroll belongs to the backtesting edition only.
  auto* bankroll = form.addGroup(
      rows, [d] { return isBacktestEdition() && d().holdUntilProfit && d().holdExpiryMonths > 0; });
  auto* b = static_cast<QVBoxLayout*>(bankroll->layout());
  auto* bankrollRow = new QHBoxLayout;
  bankrollRow->setSpacing(6);
  // addToggle is given a vertical layout, so the toggle gets a small one of its own, which can
  // then sit beside the badge in the horizontal row.
  auto* bankrollToggleHost = new QVBoxLayout;
  form.addToggle(
      bankrollToggleHost, "Starting bankroll (options)", [d] { return d().perCardBankrollEnabled; },
      [&form](bool on) { form.model().setPerCardBankrollEnabled(on); });
  bankrollRow->addLayout(bankrollToggleHost);
  bankrollRow->addWidget(new BetaBadge(bankroll));
  bankrollRow->addStretch(1);
  b->addLayout(bankrollRow);
  form.addText(
      b, [d] { return qs(bankrollExplanation(d())); }, callout);
  intStepper(
      b, [d] { return qs(fmt::format("Starting bankroll: ${}", d().perCardBankrollUSD)); },
      &Snapshot::perCardBankrollUSD, 100, 250000, 100, [d] { return d().perCardBankrollEnabled; });
  // Plain push buttons: the desktop style draws them bordered, in light and dark palettes alike.
  auto* match = new QPushButton(bankroll);
  // In a QDialog, push buttons are auto-default and Enter can press them. Turning that off keeps
  // Enter in another field from overwriting the bankroll.
  match->setAutoDefault(false);
  QObject::connect(match, &QPushButton::clicked, form.host(), [&form] { form.model().matchBankroll(); });
  b->addWidget(match, 0, Qt::AlignLeft);
  // The caption shows the amount a click is meant to apply, so it is rebuilt from the draft
  // whenever this callback runs. The button is made by hand, so its enabled state is also set
  // here.
  form.follow([&form, match, d] {
    match->setText(
        literalButtonText(qs(fmt::format("Match max-open × $/trade (${})", matchingBankroll(d())))));
    match->setEnabled(form.editable() && d().perCardBankrollEnabled);
  });

  form.addToggle(
          rows, "Enforce live capital limit", [d] { return d().capitalLimitEnabled; },
          [&form](bool on) { form.model().setCapitalLimitEnabled(on); })
      ->setObjectName("capitalLimitToggle");
  form.addText(
      rows,
      [] {
        return QString(
            "When ON, bots skip new entries if deployed + next trade would exceed the limit. Closes "
            "still run.");
      },
      callout);
  intStepper(
      rows, [d] { return qs(fmt::format("Limit: ${}", d().capitalLimitUSD)); }, &Snapshot::capitalLimitUSD,
      1000, 5000000, 500, [d] { return d().capitalLimitEnabled; })
      ->setObjectName("capitalLimitStepper");
  form.addText(
      rows, [&form, d] { return qs(capitalFormulaText(form.model().watchlistCount(), d())); }, callout);
  auto* formula = new QPushButton(rows->parentWidget());
  formula->setObjectName("applyFormulaButton");
  formula->setAutoDefault(false);
  QObject::connect(formula, &QPushButton::clicked, form.host(),
                   [&form] { form.model().applyCapitalFormula(); });
  rows->addWidget(formula, 0, Qt::AlignLeft);
  // The suggested limit depends on the watchlist size as well as on the draft, so both are read
  // afresh here. With the limit switched off the caption still shows the amount, but the button is
  // disabled.
  form.follow([&form, formula, d] {
    formula->setText(literalButtonText(
        qs(fmt::format("Apply formula (${})", suggestedCapitalLimit(form.model().watchlistCount(), d())))));
    formula->setEnabled(form.editable() && d().capitalLimitEnabled);
  });

  form.addToggle(
      rows, "Limit to IBKR cash available", [d] { return d().restrictToBrokerCashEnabled; },
      [&form](bool on) { form.model().set(&Snapshot::restrictToBrokerCashEnabled, on); });
  form.addText(
      rows,
      [] {
        return QString::fromUtf8(
            "Korvane live only. Uses Available funds from the last Account Snapshot. Effective portfolio cap "
            "= "
            "the lower of (cash left + current bot deployed) and the settings limit when that toggle is on — "
            "so "
            "the next trade must fit in free cash and stay under the settings ceiling. Backtests ignore "
            "this.");
      },
      callout);
  auto* status = makeWrappingLabel({}, textFont(TextStyle::caption, QFont::Medium), rows->parentWidget());
  status->setObjectName("brokerCashStatus");
  rows->addWidget(status);
  form.follow([&form, status, d] {
    status->setVisible(d().restrictToBrokerCashEnabled);
    // Returning early skips the store lookups while the line is hidden. The old text may stay in
    // the label, but it is replaced on the next run with the setting on.
    if (!d().restrictToBrokerCashEnabled) return;
    const auto snapshot = BrokerAccountSnapshotStore::shared().snapshot();
    const Date at = now();
    // Without an account snapshot there is no usable figure. Both optionals are passed on, so the
    // status can tell a missing snapshot from one that yields no usable cash. The same moment is
    // used in both calls, so they judge the snapshot at one time.
    const auto usable = snapshot ? usableCash(*snapshot, at, d().tradeNotionalUSD) : std::nullopt;
    const auto line =
        brokerCashStatus(snapshot, usable, DeployedCapitalStore::shared().totalDeployed(), d(), at);
    status->setText(qs(line.text));
    // The colour is set in both cases; otherwise an earlier orange warning would stay after the
    // status returned to normal.
    setTextColor(status, line.warning ? Palette::orange() : secondaryColor(form.host()));
  });

  auto* flow = new DisclosureGroup(
      "How the two-pass cap works", [&form](bool on) { form.model().setShowCapFlow(on); },
      rows->parentWidget());
  flow->setObjectName("capFlowDisclosure");
  rows->addWidget(flow);
  flow->content()->setContentsMargins(18, 8, 0, 0);
  flow->content()->setSpacing(10);
  auto* chart = new CapitalCapTwoPassFlowchartView(runAllCardCount(d(), form.model().watchlistCount()),
                                                   std::nullopt, flow);
  flow->content()->addWidget(chart);
  auto* note = makeWrappingLabel(
      "Run All with cap ON: pass 1 runs all cards, pass 2 filters trades under the cap (no "
      "second replay).",
      textFont(TextStyle::caption), flow);
  setTextColor(note, secondaryColor(form.host()));
  flow->content()->addWidget(note);
  form.follow([&form, flow, chart, d] {
    flow->setVisible(d().capitalLimitEnabled);
    // The open state lives in the model, not in the widget alone: the disclosure's callback stores
    // it and this line applies it again.
    flow->setExpanded(form.model().showCapFlow());
    // The header is enabled regardless of form.editable(), so the explanation can be opened even
    // when settings cannot be changed.
    flow->header()->setEnabled(true);
    // The chart is updated only while open. When collapsed it keeps its last card count, and it
    // catches up when this callback next runs with the group expanded.
    if (form.model().showCapFlow())
      chart->setInputs(runAllCardCount(d(), form.model().watchlistCount()), std::nullopt);
  });
}

}  // namespace brevants
