/*
 * Lays out the sheet's top row and keeps pointers to the parts that change. build() creates the
 * labels without text, adds the picker when there is a choice of timeframe, and wires Done to the
 * dialog. update() then fills in price, change, status and selection from the model, so it needs a
 * build() before it and can be repeated without creating widgets.
 */
#include "ui/detail/DetailHeaderSection.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/Buttons.h"
#include "ui/Labels.h"
#include "ui/Palette.h"
#include "ui/cards/AlertTexts.h"
#include "ui/detail/AlertCardDetailModel.h"
#include "ui/detail/DetailControls.h"
#include "ui/settings/SettingsControls.h"

namespace brevants {

QWidget* DetailHeaderSection::build(QDialog* sheet, const std::string& symbol,
                                    const std::vector<std::string>& granularities,
                                    std::function<void(int)> pick) {
  auto* header = new QWidget;
  auto* h = new QHBoxLayout(header);
  h->setContentsMargins(16, 16, 16, 16);
  h->setSpacing(14);
  auto* title = new QVBoxLayout;
  title->setSpacing(3);
  auto* priceRow = new QHBoxLayout;
  priceRow->setSpacing(10);
  priceRow->addWidget(makeStyledLabel(QString::fromStdString(symbol), textFont(TextStyle::title, QFont::Bold),
                                      Palette::primaryText()),
                      0, Qt::AlignBaseline);
  // Price and change stay empty here; update() gives them their text and hides whichever has no
  // value.
  price_ = makeStyledLabel({}, monospacedFont(TextStyle::title2), Palette::primaryText());
  change_ =
      makeStyledLabel({}, monospacedFont(TextStyle::subheadline, QFont::DemiBold), Palette::secondary());
  change_->setToolTip(QStringLiteral("Change across the candles shown on the chart"));
  priceRow->addWidget(price_, 0, Qt::AlignBaseline);
  priceRow->addWidget(change_, 0, Qt::AlignBaseline);
  priceRow->addStretch(1);
  title->addLayout(priceRow);
  auto* statusRow = new QHBoxLayout;
  statusRow->setSpacing(6);
  statusDot_ = new QLabel;
  statusDot_->setFixedSize(7, 7);
  status_ = makeStyledLabel({}, textFont(TextStyle::caption), Palette::secondary());
  statusRow->addWidget(statusDot_);
  statusRow->addWidget(status_);
  statusRow->addStretch(1);
  title->addLayout(statusRow);
  h->addLayout(title, 1);

  // A single timeframe leaves nothing to choose, so `picker_` stays null and update() has to test
  // it.
  if (granularities.size() >= 2) {
    QStringList segments;
    for (const std::string& g : granularities) segments << QString::fromStdString(g);
    picker_ = new SegmentedPicker(segments, std::move(pick));
    picker_->setAccessibleName(QStringLiteral("Timeframe"));
    // The fixed policy keeps the picker at its size hint, and the title column with stretch 1
    // takes the spare width.
    picker_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    h->addWidget(picker_, 0, Qt::AlignVCenter);
  }
  auto* done = makeProminentButton(QStringLiteral("Done"), Palette::blue());
  done->setObjectName(QStringLiteral("doneButton"));
  done->setMinimumHeight(30);
  // As the dialog's default button, Done answers Return when the focused widget does not handle
  // that key itself.
  done->setDefault(true);
  done->setAutoDefault(true);
  QObject::connect(done, &QPushButton::clicked, sheet, &QDialog::accept);
  h->addWidget(done, 0, Qt::AlignVCenter);
  return header;
}

void DetailHeaderSection::update(const AlertCardDetailModel& m, bool running, const QString& status,
                                 int selected) {
  // The label is hidden when there is no price, and its old text simply stays in it until the next
  // value arrives.
  price_->setVisible(m.currentPrice.has_value());
  if (m.currentPrice) price_->setText(dollarText(m.currentPrice));
  change_->setVisible(m.changePercent.has_value());
  if (m.changePercent) {
    const double c = *m.changePercent;
    change_->setText(signedPercentText(c));
    // Exactly zero counts as neither gain nor loss: 1.2 is green, -1.2 red and 0 takes the
    // secondary colour.
    const QColor color = c > 0 ? Palette::green() : c < 0 ? Palette::red() : Palette::secondary();
    setStyleSheetIfChanged(change_, QStringLiteral("color: %1;").arg(rgba(color)));
  }
  // The radius of 3 px is just under half of the dot's 7 px side, which makes the square label
  // look round.
  setStyleSheetIfChanged(statusDot_, QStringLiteral("background: %1; border-radius: 3px;")
                                         .arg(rgba(running ? Palette::green() : Palette::secondary())));
  status_->setText(status);
  if (picker_) picker_->setSelected(selected);
}

}  // namespace brevants
