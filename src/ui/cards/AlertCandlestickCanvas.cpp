#include "ui/cards/AlertCandlestickCanvas.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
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
  return monospacedFont(9, QFont::Bold);
}

// The newest candle not later than the marker; none when the marker is older than the oldest candle.
std::optional<size_t> markerCandle(std::span<const Candlestick> candles, Date time) {
  if (time < candles.front().timestamp) return std::nullopt;
  for (size_t i = candles.size(); i-- > 0;) {
    if (candles[i].timestamp <= time) return i;
  }
  return std::nullopt;
}

bool samePen(const DrawOp& a, const DrawOp& b) {
  return a.color == b.color && a.width == b.width && a.dash == b.dash && a.antialias == b.antialias;
}

// `color` blended over `ground`: what a translucent fill leaves on a uniform ground.
QColor over(const QColor& color, const QColor& ground) {
  const float a = color.alphaF();
  const float g = ground.alphaF() * (1 - a);
  const float alpha = a + g;
  if (alpha <= 0) return Qt::transparent;
  auto mix = [&](float c, float under) { return (c * a + under * g) / alpha; };
  return QColor::fromRgbF(mix(color.redF(), ground.redF()), mix(color.greenF(), ground.greenF()),
                          mix(color.blueF(), ground.blueF()), alpha);
}

// Paints the chart's shapes with the candles batched: the wicks of a run of candles in one call,
// then their bodies. Each body still covers its own wick, and candles do not overlap one another,
// so the picture is the one the shapes describe, at a fraction of the calls.
// `ground`: the uniform colour under the shapes, when known. The rects that come first (the volume
// bars) lie on it side by side, so each is blended with it here and copied: Qt hands every
// translucent blend of a few dozen antialiased rows to its thread pool and waits for it, which made
// a chart of volume bars cost milliseconds. With the rects apart, copying the blended colour with
// the edge coverage is the same picture.
void paintChartShapes(QPainter& painter, std::span<const DrawOp> ops, std::optional<QColor> ground = {}) {
  size_t i = 0;
  if (ground) {
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (; i < ops.size() && ops[i].kind == DrawOp::Kind::fillRect &&
           (i == 0 || ops[i].rect.left() >= ops[i - 1].rect.right());
         ++i) {
      painter.setRenderHint(QPainter::Antialiasing, ops[i].antialias);
      painter.fillRect(ops[i].rect, over(ops[i].color, *ground));
    }
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  }
  while (i < ops.size()) {
    const DrawOp& first = ops[i];
    const bool candle = first.kind == DrawOp::Kind::line && first.dash.empty() && i + 1 < ops.size() &&
                        ops[i + 1].kind == DrawOp::Kind::fillRect;
    if (!candle) {
      paintDrawList(painter, std::span<const DrawOp>(&ops[i], 1));
      ++i;
      continue;
    }
    size_t end = i;
    while (end + 1 < ops.size() && ops[end].kind == DrawOp::Kind::line && samePen(ops[end], first) &&
           ops[end + 1].kind == DrawOp::Kind::fillRect)
      end += 2;
    QVector<QLineF> wicks;
    wicks.reserve(qsizetype((end - i) / 2));
    for (size_t k = i; k < end; k += 2) wicks.push_back(ops[k].line);
    painter.setRenderHint(QPainter::Antialiasing, first.antialias);
    painter.setPen(QPen(first.color, first.width, Qt::SolidLine, Qt::FlatCap));
    painter.drawLines(wicks);
    for (size_t k = i + 1; k < end; k += 2) {
      painter.setRenderHint(QPainter::Antialiasing, ops[k].antialias);
      painter.fillRect(ops[k].rect, ops[k].color);
    }
    i = end;
  }
}

// The four corners outside a rounded rectangle of w × h. Path set operations are slow, and the
// tiles of a grid share one chart size, so the last size's corners are kept.
const std::array<QPainterPath, 4>& roundedCorners(double w, double h, double cornerRadius) {
  struct Kept {
    double w = -1, h = -1, radius = -1;
    std::array<QPainterPath, 4> corners;
  };
  thread_local Kept kept;
  if (kept.w == w && kept.h == h && kept.radius == cornerRadius) return kept.corners;
  const double r = std::min({cornerRadius, w / 2, h / 2});
  QPainterPath outside;
  outside.addRect(0, 0, w, h);
  QPainterPath inside;
  inside.addRoundedRect(0, 0, w, h, r, r);
  const QPainterPath corners = outside.subtracted(inside);
  const std::array<QRectF, 4> squares{QRectF(0, 0, r, r), QRectF(w - r, 0, r, r), QRectF(0, h - r, r, r),
                                      QRectF(w - r, h - r, r, r)};
  for (size_t i = 0; i < squares.size(); ++i) {
    QPainterPath cut;
    cut.addRect(squares[i]);
    kept.corners[i] = corners.intersected(cut);
  }
  kept.w = w;
  kept.h = h;
  kept.radius = cornerRadius;
  return kept.corners;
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
  const DrawList shapes = candlestickCanvasShapes(candles, options, rect.width(), rect.height());
  if (shapes.empty()) return;  // candles it cannot draw
  if (cornerRadius <= 0) {
    painter.save();
    painter.translate(rect.topLeft());
    paintChartShapes(painter, shapes);
    painter.restore();
    return;
  }
  // The chart is drawn square into its own image, whose four corners are then cut round: the
  // same picture as clipping every shape to the rounded rectangle, at a fraction of the cost.
  const qreal ratio = painter.device()->devicePixelRatioF();
  QImage chart((rect.size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
  chart.setDevicePixelRatio(ratio);
  chart.fill(Qt::transparent);
  {
    QPainter chartPainter(&chart);
    // The background comes first and lands on transparent pixels, where copying it is the same
    // picture as blending it, and a copy skips the raster engine's per-row blending.
    chartPainter.setCompositionMode(QPainter::CompositionMode_Source);
    paintDrawList(chartPainter, std::span<const DrawOp>(shapes.data(), 1));
    chartPainter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    paintChartShapes(chartPainter, std::span<const DrawOp>(shapes.data() + 1, shapes.size() - 1),
                     shapes.front().color);
    chartPainter.setRenderHint(QPainter::Antialiasing, true);
    chartPainter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    for (const QPainterPath& corner : roundedCorners(rect.width(), rect.height(), cornerRadius))
      chartPainter.fillPath(corner, Qt::black);
  }
  painter.drawImage(rect.topLeft(), chart);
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
  if (candlesticks == candlesticks_) return;
  candlesticks_ = std::move(candlesticks);
  kept_.invalidate();
  update();
}

void AlertCandlestickCanvas::setMarkers(std::vector<AlertChartMarker> markers) {
  if (markers == options_.markers) return;
  options_.markers = std::move(markers);
  kept_.invalidate();
  update();
}

void AlertCandlestickCanvas::setCornerRadius(double radius) {
  if (radius == cornerRadius_) return;
  cornerRadius_ = radius;
  kept_.invalidate();
  update();
}

QSize AlertCandlestickCanvas::sizeHint() const {
  return QSize(300, static_cast<int>(std::ceil(height_)));
}

void AlertCandlestickCanvas::paintEvent(QPaintEvent*) {
  kept_.paint(this, [this](QPainter& painter) {
    paintCandlestickChart(painter, QRectF(rect()), candlesticks_, options_, cornerRadius_);
  });
}

}  // namespace brevants
