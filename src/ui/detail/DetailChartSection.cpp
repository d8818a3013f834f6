/*
 * Shows the candle chart with its indicator strip and legend, or a text box while there are no
 * candles. The canvas and strip are created once and reused, while the section around them is
 * disposable. For a rebuild the caller first calls release(), then build(), then deletes the old
 * section; patch() instead feeds new data to the widgets of the last build.
 */
#include "ui/detail/DetailChartSection.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/Labels.h"
#include "ui/Palette.h"
#include "ui/cards/IndicatorRowView.h"
#include "ui/cards/IndicatorStripView.h"
#include "ui/detail/AlertCardDetailModel.h"
#include "ui/detail/DetailControls.h"

namespace brevants {

namespace {

QWidget* legendItem(const QString& glyph, const QColor& color, const QString& text) {
  auto* row = new QWidget;
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(3);
  h->addWidget(makeStyledLabel(glyph, textFont(TextStyle::caption2), color));
  h->addWidget(makeStyledLabel(text, textFont(TextStyle::caption2), Palette::secondary()));
  return row;
}

// "last 90 × 5m" over a chart of `count` candles.
QString chartCaption(size_t count, const std::string& granularity) {
  return QStringLiteral("last %1 × %2").arg(count).arg(QString::fromStdString(granularity));
}

}  // namespace

// Both chart widgets start as hidden children of the sheet, so they don't appear there before
// build() places them.
DetailChartSection::DetailChartSection(QWidget* sheet, std::string symbol)
    : sheet_(sheet),
      symbol_(std::move(symbol)),
      canvas_(new AlertCandlestickCanvas({}, 250, {}, true, true, sheet)),
      strip_(new IndicatorStripView({}, 0, 64, sheet)) {
  canvas_->setObjectName(QStringLiteral("detailChart"));
  strip_->setObjectName(QStringLiteral("detailIndicators"));
  canvas_->hide();
  strip_->hide();
}

DetailChartSection::~DetailChartSection() {
  // The chart widgets stand outside the widget tree until a load places them; only then does the
  // tree delete them.
  if (canvas_ && !canvas_->parent()) delete canvas_;
  if (strip_ && !strip_->parent()) delete strip_;
}

// Must run before the old section is deleted, since Qt deletes children with their parent. This
// matters most when build() shows the placeholder and does not move the charts into the new
// section.
void DetailChartSection::release() {
  for (QWidget* chart : {static_cast<QWidget*>(canvas_), static_cast<QWidget*>(strip_)}) {
    chart->hide();
    chart->setParent(sheet_);
  }
}

QWidget* DetailChartSection::build(const AlertCardDetailModel& m, const Key& key) {
  auto* section = new QWidget;
  auto* v = new QVBoxLayout(section);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(8);
  const size_t count = m.chartCandles.size();
  // The old labels go with the old section, so the pointers are cleared before anything new is
  // made. indicators_ stays null when this build adds no indicator row, and patch() checks for
  // that.
  subtitle_ = nullptr;
  indicators_ = nullptr;
  v->addWidget(sectionHeader(QStringLiteral("Chart"),
                             count == 0 ? QString() : chartCaption(count, key.granularity), &subtitle_));
  // The canvas and strip stay hidden under the sheet in this case.
  if (count == 0) {
    auto* box = detailCard(8, 12);
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(12, 12, 12, 12);
    auto* text = makeStyledLabel(
        key.running ? QStringLiteral("Waiting for candles on %1 · %2…")
                          .arg(QString::fromStdString(symbol_), QString::fromStdString(key.granularity))
                    : QStringLiteral("Start alerts to load live candles. Saved alert history is below."),
        textFont(TextStyle::callout), Palette::secondary());
    text->setWordWrap(true);
    l->addWidget(text);
    box->setMinimumHeight(120);
    v->addWidget(box);
    return section;
  }
  auto* chart = new QWidget;
  auto* c = new QVBoxLayout(chart);
  c->setContentsMargins(0, 0, 0, 0);
  c->setSpacing(2);
  canvas_->setCandlesticks(std::vector<Candlestick>(m.chartCandles.begin(), m.chartCandles.end()));
  canvas_->setMarkers(m.chartMarkers);
  canvas_->setCornerRadius(8);
  // The strip takes the key's candles rather than the canvas's list, with the count of candles the
  // canvas shows.
  strip_->setCandles(key.candles, count);
  c->addWidget(canvas_);
  c->addWidget(strip_);
  // Needed after release(): a widget hidden explicitly stays hidden even when its parent is shown.
  canvas_->show();
  strip_->show();
  v->addWidget(chart);
  auto* legend = new QHBoxLayout;
  legend->setSpacing(14);
  // patch() updates this row but does not add or remove it, so its presence is settled here until
  // the next build.
  if (m.currentSnapshot) {
    indicators_ = new IndicatorRowView(m.currentSnapshot->indicators);
    legend->addWidget(indicators_);
  }
  legend->addStretch(1);
  legend->addWidget(legendItem(QStringLiteral("▲"), Palette::green(), QStringLiteral("long alert")));
  legend->addWidget(legendItem(QStringLiteral("▼"), Palette::red(), QStringLiteral("short alert")));
  v->addLayout(legend);
  return section;
}

// Expects a section from build() with the same shape, because it writes straight to that section's
// widgets.
void DetailChartSection::patch(const AlertCardDetailModel& m, const Key& key) {
  const size_t count = m.chartCandles.size();
  // The placeholder shows no markers: an alert on a card still without candles changes nothing.
  if (count == 0) return;
  // The count can grow between builds, for example from "last 42 × 5m" to "last 43 × 5m".
  subtitle_->setText(chartCaption(count, key.granularity));
  canvas_->setCandlesticks(std::vector<Candlestick>(m.chartCandles.begin(), m.chartCandles.end()));
  canvas_->setMarkers(m.chartMarkers);
  strip_->setCandles(key.candles, count);
  if (indicators_ && m.currentSnapshot) indicators_->setIndicators(m.currentSnapshot->indicators);
}

}  // namespace brevants
