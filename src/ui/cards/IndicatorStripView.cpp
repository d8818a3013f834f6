/*
 * Turns a candle history into RSI and Stochastic lines and paints them with dashed guide lines and
 * a legend. The constructor and setCandles share one path: they compute the series once and keep
 * it, so painting does no indicator arithmetic. shapes lays the series out as a draw list for a
 * given canvas size, and paintEvent plays that list into the kept image when the image has to be
 * drawn afresh. New lines and moved gate offsets reach the screen by separate routes: setCandles
 * invalidates the image itself, while paintEvent compares the offsets.
 */
#include "ui/cards/IndicatorStripView.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <map>

#include "signals/TradingLogic.h"
#include "ui/Palette.h"
#include "ui/cards/AlertCandlestickCanvas.h"
#include "ui/cards/ChartColors.h"
#include "ui/cards/GateOffsets.h"

namespace brevants {

namespace {

constexpr std::int64_t kRSIPeriod = 20;
// Each RSI sees at most this many closes, ending at its own candle. Once 40 closes are available,
// loading more old candles no longer changes a point.
constexpr size_t kRSIWindow = 40;

QFont legendFont() {
  QFont font;
  font.setPointSizeF(8);
  font.setBold(true);
  return font;
}

}  // namespace

IndicatorStripView::Series IndicatorStripView::series(std::span<const Candlestick> allCandles,
                                                      size_t displayCount) {
  Series result;
  const size_t shown = std::min(displayCount, allCandles.size());
  if (shown == 0 || !candlesAreFinite(allCandles)) return result;
  // Shows the newest candles: with 300 candles and a count of 90, first is 210. The indicators
  // below still read the candles before it, so the first shown points have history behind them.
  const size_t first = allCandles.size() - shown;

  std::vector<double> closes;
  closes.reserve(allCandles.size());
  for (const Candlestick& c : allCandles) closes.push_back(c.close);

  // Keyed by timestamp because the values are matched to candles by time and not by position. If
  // two values share a timestamp, the later one stays.
  std::map<Date, std::pair<double, double>> stochastic;
  for (const auto& value : TradingLogic::calculateStochastic(allCandles, 14, 3, 3))
    stochastic[value.timestamp] = {value.percentK, value.percentD};

  result.rsi.reserve(shown);
  result.k.reserve(shown);
  result.d.reserve(shown);
  for (size_t e = first; e < allCandles.size(); ++e) {
    // The comparison comes before the subtraction because size_t would wrap below zero. At e = 59
    // the window is closes 20 to 59; at e = 10 it starts at 0 and holds 11 closes.
    const size_t start = e + 1 > kRSIWindow ? e + 1 - kRSIWindow : 0;
    result.rsi.push_back(
        TradingLogic::lastRSI(kRSIPeriod, std::span<const double>(closes.data() + start, e + 1 - start)));
    if (auto it = stochastic.find(allCandles[e].timestamp); it != stochastic.end()) {
      result.k.push_back(it->second.first);
      result.d.push_back(it->second.second);
    } else {
      // An absent entry keeps the three lists equally long, so one index means the same candle in
      // each.
      result.k.push_back(std::nullopt);
      result.d.push_back(std::nullopt);
    }
  }
  return result;
}

// Maps 0 to 100 onto a y axis that grows downwards: with h = 80, a value of 75 lands at 20 and 25
// at 60. Values outside the range are held at the edges.
double IndicatorStripView::yForValue(double value, double h) {
  // NaN lands at the bottom with the other values that say nothing.
  if (!(value > 0)) return h;
  return (1 - std::min(value, 100.0) / 100) * h;
}

std::vector<QPolygonF> IndicatorStripView::linePath(const std::vector<std::optional<double>>& values,
                                                    double step, double h) {
  std::vector<QPolygonF> stretches;
  bool previousHadValue = false;
  for (size_t i = 0; i < values.size(); ++i) {
    if (!values[i]) {
      previousHadValue = false;
      continue;
    }
    // The half step puts the point in the middle of its candle's slot: with a step of 4 the first
    // two points lie at x 2 and 6.
    const QPointF point((static_cast<double>(i) + 0.5) * step, yForValue(*values[i], h));
    // The first value after a gap opens a new stretch, so back() below has one to append to. A
    // lone value gives a stretch of one point.
    if (!previousHadValue) stretches.emplace_back();
    stretches.back() << point;
    previousHadValue = true;
  }
  return stretches;
}

QLineF IndicatorStripView::guideLinePath(double y, double w) {
  return QLineF(0, y, w, y);
}

DrawList IndicatorStripView::shapes(const Series& series, size_t displayCount,
                                    const IndicatorGateOffsets& offsets, double w, double h) {
  DrawList ops;
  // Two spare slots stay free on the right and keep the divisor above zero: 90 candles on a width
  // of 368 give a step of 4, with the last point at 358. Fewer candles than displayCount keep the
  // same step and leave the rest empty.
  const double step = w / static_cast<double>(std::max(displayCount, series.rsi.size()) + 2);
  ops.push_back(fillRectOp(QRectF(0, 0, w, h), withOpacity(ChartColors::black(), 0.85), false));
  ops.push_back(lineOp(guideLinePath(yForValue(75 + offsets.rsiUpOffset, h), w),
                       withOpacity(Palette::red(), 0.45), 1, {3, 3}));
  ops.push_back(lineOp(guideLinePath(yForValue(25 + offsets.rsiDownOffset, h), w),
                       withOpacity(Palette::green(), 0.45), 1, {3, 3}));
  auto addLine = [&](const std::vector<std::optional<double>>& values, const QColor& color, double width) {
    for (QPolygonF& stretch : linePath(values, step, h)) {
      DrawOp op;
      op.kind = DrawOp::Kind::polyline;
      op.points = std::move(stretch);
      op.color = color;
      op.width = width;
      ops.push_back(std::move(op));
    }
  };
  // Later shapes cover earlier ones, so RSI goes last to stay on top where the lines cross.
  addLine(series.d, withOpacity(Palette::purple(), 0.9), 1);
  addLine(series.k, withOpacity(ChartColors::cyan(), 0.9), 1);
  addLine(series.rsi, Palette::orange(), 1.5);

  const QFont font = legendFont();
  const QFontMetricsF metrics(font);
  double x = 6;
  const double rowHeight = metrics.height();
  for (const auto& [label, color] : {std::pair{QStringLiteral("RSI"), Palette::orange()},
                                     std::pair{QStringLiteral("%K"), ChartColors::cyan()},
                                     std::pair{QStringLiteral("%D"), Palette::purple()}}) {
    const double width = metrics.horizontalAdvance(label);
    ops.push_back(
        textOp(label, font, color, QRectF(x, 2, width + 1, rowHeight), Qt::AlignLeft | Qt::AlignVCenter));
    x += width + 6;
  }
  return ops;
}

IndicatorStripView::IndicatorStripView(std::vector<Candlestick> allCandles, size_t displayCount,
                                       double height, QWidget* parent)
    : QWidget(parent), height_(height) {
  setFixedHeight(static_cast<int>(std::ceil(height)));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setCandles(std::move(allCandles), displayCount);
}

void IndicatorStripView::setCandles(std::vector<Candlestick> allCandles, size_t displayCount) {
  allCandles_ = std::move(allCandles);
  Series next = series(allCandles_, displayCount);
  if (next == series_ && displayCount == displayCount_) return;
  displayCount_ = displayCount;
  series_ = std::move(next);
  // Both calls are needed: update() alone would copy the old picture again, and invalidate() alone
  // waits for some other repaint.
  kept_.invalidate();
  update();
}

QSize IndicatorStripView::sizeHint() const {
  return QSize(300, static_cast<int>(std::ceil(height_)));
}

void IndicatorStripView::paintEvent(QPaintEvent*) {
  // The gate lines follow the settings, which may have moved since the picture was kept.
  const IndicatorGateOffsets offsets = currentGateOffsets();
  if (offsets != keptOffsets_) {
    keptOffsets_ = offsets;
    kept_.invalidate();
  }
  // The callback runs, if at all, before paint returns, so it can hold the local offsets by
  // reference.
  kept_.paint(this, [&](QPainter& painter) {
    paintDrawList(painter, shapes(series_, displayCount_, offsets, width(), height()));
  });
}

}  // namespace brevants
