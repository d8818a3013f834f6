#include "ui/cards/AlertCandlestickCanvas.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "ui/Palette.h"
#include "ui/cards/ChartColors.h"

namespace brevants {

namespace {

constexpr double kMarkerPad = 12;
constexpr double kVolumeShare = 0.16;

QColor bodyColor(const Candlestick& c) {
  if (c.close > c.open) return Palette::green();
  if (c.close < c.open) return Palette::red();
  return Palette::blue();
}

QFont lastPriceFont() {
  QFont font = QFont("monospace");
  font.setStyleHint(QFont::Monospace);
  font.setPointSizeF(9);
  font.setBold(true);
  return font;
}

// The newest candle not later than the marker; none when the marker is older than the oldest candle.
std::optional<size_t> markerCandle(std::span<const Candlestick> candles, Date time) {
  if (time < candles.front().timestamp) return std::nullopt;
  for (size_t i = candles.size(); i-- > 0;) {
    if (candles[i].timestamp <= time) return i;
  }
  return std::nullopt;
}

}  // namespace

bool candlesAreFinite(std::span<const Candlestick> candles) {
  return std::all_of(candles.begin(), candles.end(), [](const Candlestick& c) {
    return std::isfinite(c.open) && std::isfinite(c.high) && std::isfinite(c.low) && std::isfinite(c.close) &&
           std::isfinite(c.volume);
  });
}

DrawList candlestickCanvasShapes(std::span<const Candlestick> candles,
                                 const CandlestickCanvasOptions& options, double w, double h) {
  DrawList ops;
  const size_t n = candles.size();
  if (n == 0 || !candlesAreFinite(candles)) return ops;
  ops.reserve(n * (options.showsVolume ? 3 : 2) + options.markers.size() * 2 + 4);

  double top = candles.front().high;
  double bottom = candles.front().low;
  for (const Candlestick& c : candles) {
    top = std::max(top, c.high);
    bottom = std::min(bottom, c.low);
  }
  const double range = std::max(top - bottom, 0.0001);

  const double pad = options.markers.empty() ? 0 : kMarkerPad;
  const double band = options.showsVolume ? kVolumeShare * h : 0;
  const double priceHeight = h - band - 2 * pad;
  auto y = [&](double v) { return pad + (1 - (v - bottom) / range) * priceHeight; };
  const double slot = w / static_cast<double>(n + 2);
  auto x = [&](size_t i) { return static_cast<double>(i) * slot + 0.5 * slot; };

  ops.push_back(fillRectOp(QRectF(0, 0, w, h), withOpacity(ChartColors::black(), 0.85), false));

  if (options.showsVolume) {
    double vmax = 1;
    for (const Candlestick& c : candles) vmax = std::max(vmax, c.volume);
    const double barWidth = std::max(0.75 * slot, 1.0);
    for (size_t i = 0; i < n; ++i) {
      const Candlestick& c = candles[i];
      const double barHeight = std::max(c.volume / vmax * band * 0.95, 1.0);
      const QColor color = withOpacity(c.close > c.open ? Palette::green() : Palette::red(), 0.30);
      ops.push_back(fillRectOp(QRectF(x(i) - barWidth / 2, h - barHeight, barWidth, barHeight), color));
    }
  }

  const double bodyWidth = std::max(0.75 * slot, 2.0);
  const QColor wickColor = withOpacity(ChartColors::gray(), 0.80);
  for (size_t i = 0; i < n; ++i) {
    const Candlestick& c = candles[i];
    ops.push_back(lineOp(QLineF(x(i), y(c.high), x(i), y(c.low)), wickColor, 1));
    const double yo = y(c.open);
    const double yc = y(c.close);
    ops.push_back(fillRectOp(
        QRectF(x(i) - bodyWidth / 2, std::min(yo, yc), bodyWidth, std::max(std::fabs(yc - yo), 2.0)),
        bodyColor(c)));
  }

  if (options.showsLastPrice) {
    const double last = candles.back().close;
    const double ly = y(last);
    ops.push_back(lineOp(QLineF(0, ly, w, ly), withOpacity(ChartColors::yellow(), 0.75), 1, {2, 3}));
    const double anchorY = std::max(ly - 7, 7.0);
    // Right edge of the text at w − 4, vertically centred on the anchor.
    ops.push_back(textOp(QString::fromStdString(fmt::format("{:.2f}", last)), lastPriceFont(),
                         ChartColors::yellow(), QRectF(0, anchorY - 10, w - 4, 20),
                         Qt::AlignRight | Qt::AlignVCenter));
  }

  for (const AlertChartMarker& marker : options.markers) {
    const auto index = markerCandle(candles, marker.time);
    if (!index) continue;
    const Candlestick& c = candles[*index];
    const double s = marker.isHighlighted ? 11 : 8;
    const double cx = x(*index);
    QPolygonF triangle;
    if (marker.isLong) {
      const double apex = y(c.low) + 3;
      triangle << QPointF(cx, apex) << QPointF(cx - s / 2, apex + s) << QPointF(cx + s / 2, apex + s);
    } else {
      const double apex = y(c.high) - 3;
      triangle << QPointF(cx, apex) << QPointF(cx - s / 2, apex - s) << QPointF(cx + s / 2, apex - s);
    }
    DrawOp fill;
    fill.kind = DrawOp::Kind::fillPolygon;
    fill.points = triangle;
    fill.color = marker.isLong ? Palette::green() : Palette::red();
    ops.push_back(fill);
    if (marker.isHighlighted) {
      DrawOp outline;
      outline.kind = DrawOp::Kind::strokePolygon;
      outline.points = triangle;
      outline.color = ChartColors::white();
      outline.width = 1.2;
      ops.push_back(outline);
    }
  }
  return ops;
}

void paintCandlestickChart(QPainter& painter, const QRectF& rect, std::span<const Candlestick> candles,
                           const CandlestickCanvasOptions& options, double cornerRadius) {
  if (candles.empty()) return;
  painter.save();
  if (cornerRadius > 0) {
    QPainterPath clip;
    clip.addRoundedRect(rect, cornerRadius, cornerRadius);
    painter.setClipPath(clip, Qt::IntersectClip);
  }
  painter.translate(rect.topLeft());
  paintDrawList(painter, candlestickCanvasShapes(candles, options, rect.width(), rect.height()));
  painter.restore();
}

AlertCandlestickCanvas::AlertCandlestickCanvas(std::vector<Candlestick> candlesticks, double height,
                                               std::vector<AlertChartMarker> markers, bool showsVolume,
                                               bool showsLastPrice, QWidget* parent)
    : QWidget(parent),
      candlesticks_(std::move(candlesticks)),
      options_{std::move(markers), showsVolume, showsLastPrice},
      height_(height) {
  setFixedHeight(static_cast<int>(std::ceil(height)));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void AlertCandlestickCanvas::setCandlesticks(std::vector<Candlestick> candlesticks) {
  candlesticks_ = std::move(candlesticks);
  update();
}

void AlertCandlestickCanvas::setMarkers(std::vector<AlertChartMarker> markers) {
  if (markers == options_.markers) return;
  options_.markers = std::move(markers);
  update();
}

void AlertCandlestickCanvas::setCornerRadius(double radius) {
  cornerRadius_ = radius;
  update();
}

QSize AlertCandlestickCanvas::sizeHint() const {
  return QSize(300, static_cast<int>(std::ceil(height_)));
}

void AlertCandlestickCanvas::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintCandlestickChart(painter, QRectF(rect()), candlesticks_, options_, cornerRadius_);
}

}  // namespace brevants
