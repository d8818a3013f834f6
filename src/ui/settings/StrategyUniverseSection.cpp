/*
 * Fills two settings cards: pairs of either/or options for exit style and trade direction, and a
 * row of toggle chips for the candle scales. A click writes to the draft through the form's model
 * and leaves its widget alone. The callbacks handed to form.follow read the draft back and set the
 * look and the enabled state, so a change made elsewhere, such as a preset, can show the same way
 * as a click.
 */
#include "ui/settings/StrategyUniverseSection.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "settings/SettingsTexts.h"
#include "settings/TradingSettingsStore.h"
#include "storage/ProductIdentity.h"
#include "ui/Labels.h"
#include "ui/Palette.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/SettingsForm.h"
#include "ui/settings/TradingSettingsTexts.h"

namespace brevants {

using Snapshot = TradingSettingsSnapshot;

void buildStrategySection(SettingsForm& form, QVBoxLayout* rows) {
  struct Option {
    const char* symbol;
    const char* title;
    std::string subtitle;
    bool beta;
    // Within a row the two predicates test one draft flag in opposite senses, so exactly one card
    // is selected for any draft.
    std::function<bool(const Snapshot&)> selected;
    std::function<void()> action;
  };
  const bool backtestEdition = isBacktestEdition();
  const std::vector<std::vector<Option>> table{
      {{"arrow.up.right.circle", "Hold until profit",
        backtestEdition ? "Ride winners. No stop-loss. Expiry → options sim (Beta)."
                        : "Ride winners. No stop-loss.",
        backtestEdition, [](const Snapshot& d) { return d.holdUntilProfit; },
        [&form] { form.model().setHoldUntilProfit(true); }},
       {"square.stack.3d.up", "Bracket", "Take-profit + stop-loss on every entry.", false,
        [](const Snapshot& d) { return !d.holdUntilProfit; },
        [&form] { form.model().setHoldUntilProfit(false); }}},
      {{"arrow.up.circle", "Longs only", "Skip short setups.", false,
        [](const Snapshot& d) { return !d.allowShorts; }, [&form] { form.model().setAllowShorts(false); }},
       {"arrow.up.arrow.down.circle", "Longs + shorts", "Trade both directions.", false,
        [](const Snapshot& d) { return d.allowShorts; }, [&form] { form.model().setAllowShorts(true); }}},
  };
  for (const auto& line : table) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    for (const auto& o : line) {
      auto* card = new OptionCard(o.symbol, o.title, qs(o.subtitle), o.beta, rows->parentWidget());
      card->setObjectName(QString("option:") + o.title);
      // The action is copied into the connection, so it outlives the local table. The form's host
      // is the context object: its destruction ends the connection.
      QObject::connect(card, &QAbstractButton::clicked, form.host(), o.action);
      row->addWidget(card, 1);
      // The predicate is copied too, because a reference to the option would dangle once this
      // function returns.
      form.follow([&form, card, selected = o.selected] {
        card->setSelected(selected(form.model().draft()));
        card->setEnabled(form.editable());
      });
    }
    rows->addLayout(row);
  }
}

void buildUniverseSection(SettingsForm& form, QVBoxLayout* rows) {
  form.addText(
      rows, [] { return QString("Tap the candle scales that should appear as bot cards."); },
      textFont(TextStyle::caption));
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(6);
  const auto& order = TradingSettingsStore::granularityOrder();
  for (size_t i = 0; i < order.size(); ++i) {
    // Both lambdas below keep their own copy of the name.
    const std::string g = order[i];
    auto* chip = new QPushButton(qs(granularityChipLabel(g)), rows->parentWidget());
    chip->setObjectName(qs("chip:" + g));
    chip->setAutoDefault(false);
    chip->setMinimumWidth(64);
    chip->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    chip->setFont(monospaced(textFont(TextStyle::caption, QFont::Medium)));
    QObject::connect(chip, &QPushButton::clicked, form.host(), [&form, g] {
      // The new state is the opposite of the draft's: a count of 1 switches the scale off, 0
      // switches it on.
      form.model().setGranularity(g, !form.model().draft().enabledGranularities.count(g));
    });
    grid->addWidget(chip, 0, int(i));
    form.follow([&form, chip, g] {
      const bool on = form.model().draft().enabledGranularities.count(g) > 0;
      // This comes before the early return below, so locking still takes effect when the on/off
      // state is the same. The disabled colour is already part of the style sheet.
      chip->setEnabled(form.editable());
      // A style sheet is costly to apply: only a change of state sets a new one.
      const QVariant shown = chip->property("enabledScale");
      // The property is invalid on the first run, so a chip gets its first style sheet even when
      // its scale is off.
      if (shown.isValid() && shown.toBool() == on) return;
      const QColor tint = on ? accentColor(form.host()) : secondaryColor(form.host());
      chip->setProperty("enabledScale", on);
      // Focus widens the border from 1px to 2px and trims the padding by 1px, so a chip keeps its
      // size: 1+6 = 2+5 vertically, 1+4 = 2+3 horizontally.
      chip->setStyleSheet(
          QString("QPushButton { background: %1; color: %2; border: 1px solid %3;"
                  " border-radius: 5px; padding: 6px 4px; }"
                  "QPushButton:disabled { color: %4; }"
                  "QPushButton:focus { border: 2px solid palette(window-text); padding: 5px 3px; }")
              .arg(cssColor(tint, on ? 0.18 : 0.08), cssColor(on ? tint : primaryColor(form.host())),
                   cssColor(tint, on ? 0.55 : 0.25), cssColor(tint, 0.6)));
    });
  }
  rows->addLayout(grid);
  form.addText(
      rows,
      [&form] { return qs("On: " + enabledGranularitiesText(form.model().draft().enabledGranularities)); },
      textFont(TextStyle::caption));
}

}  // namespace brevants
