/*
 * Builds the controls that decide when a new entry is allowed: oscillator thresholds, a volume
 * gate and a time-of-day window. Stored values are read from the model's draft and shown by follow
 * callbacks, while sliders, toggles and steppers write back through form.model().set(). Sliders
 * move in whole positions, so fractional settings are converted on the way in and out. The volume
 * and hours details are grouped under the toggle that switches them on.
 */
#include "ui/settings/EntryFiltersSection.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "settings/SettingsTexts.h"
#include "ui/Labels.h"
#include "ui/Palette.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/SettingsForm.h"
#include "ui/settings/TradingSettingsTexts.h"

namespace brevants {

using Snapshot = TradingSettingsSnapshot;

void buildEntryFiltersSection(SettingsForm& form, QVBoxLayout* rows) {
  const QFont caption = textFont(TextStyle::caption);
  const auto& d = [&form]() -> const Snapshot& { return form.model().draft(); };
  // Collapsed each time the sheet opens; not part of the draft.
  auto* thresholds = new DisclosureGroup("RSI & Stochastic thresholds", {}, rows->parentWidget());
  thresholds->setObjectName("thresholdsDisclosure");
  rows->addWidget(thresholds);
  auto* t = thresholds->content();
  // The titles sit in a 110-point column, widened where this desktop's font needs more room.
  const int titleWidth = std::max(110, QFontMetrics(caption).horizontalAdvance("Stoch overbought") + 6);
  auto* intro = form.addText(
      t,
      [] {
        return QString(
            "Offset ±30 from defaults. Long: RSI & Stoch below oversold. Short: both above overbought.");
      },
      caption);
  intro->setContentsMargins(0, 4, 0, 0);
  // One row of the thresholds table. The draft stores the offset and not the resulting threshold;
  // base is the default it is applied to. The title is also part of the widgets' object names, so
  // rewording it renames them too.
  struct Offset {
    const char* title;
    double Snapshot::*field;
    double base;
  };
  // The callbacks made in this loop run after the list is gone, so they capture the field pointer
  // or the whole Offset by value, never by reference.
  for (const Offset& o : {Offset{"RSI overbought", &Snapshot::rsiUpOffset, 75},
                          Offset{"RSI oversold", &Snapshot::rsiDownOffset, 25},
                          Offset{"Stoch overbought", &Snapshot::stoUpOffset, 85},
                          Offset{"Stoch oversold", &Snapshot::stoDownOffset, 15}}) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* title = makePlainLabel(o.title, caption, thresholds);
    // One width for the four titles and the volume row keeps the sliders aligned. If the longest
    // title measures 120, the column is 126; if it measures 90, the minimum of 110 applies.
    title->setFixedWidth(titleWidth);
    row->addWidget(title);
    // The stored offset is a double, while the slider has whole positions: 4.6 puts it at 5. The
    // label below is given the stored value, not the slider's.
    auto* slider = form.addSlider(
        row, -30, 30, [d, f = o.field] { return int(std::llround(d().*f)); },
        [&form, f = o.field](int k) { form.model().set(f, double(k)); });
    slider->setObjectName(QString("offset:") + o.title);
    auto* value = makePlainLabel({}, textFont(TextStyle::caption, QFont::Medium), thresholds);
    value->setObjectName(QString("offsetValue:") + o.title);
    value->setFixedWidth(28);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(value);
    t->addLayout(row);
    form.follow([value, d, o] {
      value->setText(qs(offsetThresholdText(o.base, d().*o.field)));
      value->setToolTip(qs(offsetHelpText(o.base, d().*o.field)));
    });
  }

  form.addToggle(
          rows, "Require above-average volume", [d] { return d().volumeFilterEnabled; },
          [&form](bool on) { form.model().set(&Snapshot::volumeFilterEnabled, on); })
      ->setObjectName("volumeToggle");
  form.addText(
      rows,
      [] {
        // The 3 and 20 are literals in this text, not settings. As worded, with a prior average of
        // 1000 and a multiplier of 1.2, the recent average must be above 1200.
        return qs(
            fmt::format("Average volume of the last {} bars must exceed the prior {}-bar average × "
                        "multiplier. Same gate for long and short.",
                        3, 20));
      },
      caption);
  auto* multiplier = form.addGroup(rows, [d] { return d().volumeFilterEnabled; });
  auto* mrow = new QHBoxLayout;
  mrow->setSpacing(8);
  auto* mtitle = makePlainLabel(QString::fromUtf8("Volume × avg"), caption, multiplier);
  mtitle->setFixedWidth(titleWidth);
  mrow->addWidget(mtitle);
  // Positions 5…30 are tenths: k / 10.0, so 12 is exactly 1.2.
  form.addSlider(
          mrow, 5, 30, [d] { return int(std::llround(d().volumeMultiplier * 10)); },
          [&form](int k) { form.model().set(&Snapshot::volumeMultiplier, double(k) / 10.0); })
      ->setObjectName("volumeMultiplierSlider");
  auto* mvalue = makePlainLabel({}, textFont(TextStyle::caption, QFont::Medium), multiplier);
  mvalue->setObjectName("volumeMultiplierValue");
  mvalue->setFixedWidth(36);
  mvalue->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  mrow->addWidget(mvalue);
  static_cast<QVBoxLayout*>(multiplier->layout())->addLayout(mrow);
  // One decimal suits a slider that moves in tenths: position 15 is stored as 1.5 and shown as
  // 1.5×.
  form.follow([mvalue, d] { mvalue->setText(qs(fmt::format("{:.1f}×", d().volumeMultiplier))); });

  // The line is wrapped in a widget of its own so that it gets 4 pixels of space above and below
  // without changing the spacing of the other rows.
  auto* divider = new QWidget(rows->parentWidget());
  auto* dl = new QVBoxLayout(divider);
  dl->setContentsMargins(0, 4, 0, 4);
  dl->addWidget(thinDivider(divider));
  rows->addWidget(divider);

  form.addToggle(
          rows, "Limit entry hours (US/Eastern)", [d] { return d().tradingHoursEnabled; },
          [&form](bool on) { form.model().set(&Snapshot::tradingHoursEnabled, on); })
      ->setObjectName("hoursToggle");
  form.addText(
      rows,
      [] {
        return QString(
            "New entries only inside the window. Open positions still manage exits anytime (live + "
            "backtest).");
      },
      caption);
  auto* hours = form.addGroup(rows, [d] { return d().tradingHoursEnabled; });
  auto* h = static_cast<QVBoxLayout*>(hours->layout());
  // Times are minutes after midnight: 240 is 4:00, 1200 is 20:00, and 570 would be 9:30. The step
  // of 15 keeps quarter hours reachable from the lower bound.
  form.addStepper(
          h, [d] { return qs("From " + clockText(d().tradingHoursStartMinutes)); },
          [d] { return double(d().tradingHoursStartMinutes); }, 240, 1200, 15,
          [&form](double v) { form.model().set(&Snapshot::tradingHoursStartMinutes, whole(v)); })
      ->setObjectName("hoursFromStepper");
  // The end minute itself is outside the window: with 900, which is 15:00, the last minute that
  // allows an entry is 14:59.
  form.addStepper(
          h, [d] { return qs("To " + clockText(d().tradingHoursEndMinutes) + " (exclusive)"); },
          [d] { return double(d().tradingHoursEndMinutes); }, 240, 1200, 15,
          [&form](double v) { form.model().set(&Snapshot::tradingHoursEndMinutes, whole(v)); })
      ->setObjectName("hoursToStepper");
  form.addText(
          h,
          [d] {
            // The window label follows the draft, but the 9:30–15:00 example is fixed wording and
            // does not change with the steppers.
            return qs(
                "Window: " + entryWindowLabel(d().tradingHoursStartMinutes, d().tradingHoursEndMinutes) +
                ". Example 9:30–15:00 blocks entries from 3:00 PM onward.");
          },
          caption)
      ->setObjectName("hoursWindowText");
}

}  // namespace brevants
