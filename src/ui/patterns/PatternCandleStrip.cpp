/*
 * Turns a list of colour flags into made-up candles, scales them to a canvas as wick and body
 * operations, and paints the result. Data runs from sampleCandles through drawCandles to
 * paintStrip, which paintEvent reaches through the kept picture. The flags, trend count and
 * framing are fixed at construction, so opacity is the only thing about the look that changes
 * later.
 */
#include "ui/patterns/PatternCandleStrip.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "platform/Clock.h"
#include "ui/Palette.h"
#include "ui/cards/ChartColors.h"

namespace brevants {

std::vector<Candlestick> PatternCandleStrip::sampleCandles(const std::vector<bool>& flags, int trendCount) {
  std::vector<Candlestick> candles;
  candles.reserve(flags.size());
  const Date t0 = now();
  const bool runColour = flags.empty() ? false : flags.front();
  double previous = 40;
  for (size_t i = 0; i < flags.size(); ++i) {
    const bool green = flags[i];
    const bool inRun = static_cast<int64_t>(i) < trendCount;
    const bool exception = inRun && green != runColour;
    double close;
    double margin;
    // A red run from 40 closes at 38.55 with a high of 40.35 and a low of 38.2. A green exception
    // after it rises only to 39.0, with the smaller margin giving 39.15 and 38.4, so it reads as a
    // pause in the run.
    if (exception) {
      close = green ? previous + 0.45 : previous - 0.45;
      margin = 0.15;
    } else {
      close = green ? previous + 1.15 : previous - 1.45;
      margin = 0.35;
    }
    candles.emplace_back(previous, std::max(previous, close) + margin, std::min(previous, close) - margin,
                         close, t0.adding(60.0 * static_cast<double>(i)), 1.0);
    previous = close;
  }
  return candles;
}

DrawList PatternCandleStrip::drawCandles(const std::vector<bool>& flags, int trendCount, double w, double h) {
  DrawList ops;
  const std::vector<Candlestick> candles = sampleCandles(flags, trendCount);
  const size_t n = candles.size();
  if (n == 0) return ops;
  double lo = candles.front().low;
  double hi = candles.front().high;
  for (const Candlestick& c : candles) {
    lo = std::min(lo, c.low);
    hi = std::max(hi, c.high);
  }
  // The floor keeps the division in y defined if the candles ever span no height.
  const double range = std::max(0.001, hi - lo);
  const double slot = w / static_cast<double>(n);
  // A body takes 62% of its slot but at least 2: a slot of 10 gives 6.2, a slot of 3 gives 2
  // instead of 1.86.
  const double bodyWidth = std::max(2.0, slot * 0.62);
  const double half = bodyWidth / 2;
  // Painter y grows downwards, so the highest price maps to 0 and the lowest to h.
  auto y = [&](double v) { return (1 - (v - lo) / range) * h; };
  for (size_t i = 0; i < n; ++i) {
    const Candlestick& c = candles[i];
    const double x = (static_cast<double>(i) + 0.5) * slot;
    const QColor color = c.close > c.open   ? Palette::green()
                         : c.close < c.open ? Palette::red()
                                            : Palette::blue();
    ops.push_back(lineOp(QLineF(x, y(c.high), x, y(c.low)), withOpacity(color, 0.85), 1));
    ops.push_back(fillRectOp(QRectF(x - half, std::min(y(c.open), y(c.close)), bodyWidth,
                                    std::max(2.0, std::fabs(y(c.close) - y(c.open)))),
                             color));
  }
  return ops;
}

PatternCandleStrip::PatternCandleStrip(std::vector<bool> flags, int trendCount, bool framed, QWidget* parent)
    : QWidget(parent), flags_(std::move(flags)), trendCount_(trendCount), framed_(framed) {
  if (framed_) {
    setFixedHeight(56 + 12);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
}

QSize PatternCandleStrip::sizeHint() const {
  return framed_ ? QSize(240, 68) : QSize(7 * std::max<int>(3, static_cast<int>(flags_.size())), 26);
}

void PatternCandleStrip::setOpacity(double opacity) {
  if (opacity == opacity_) return;
  opacity_ = opacity;
  // The kept picture has the old opacity drawn into it, so it must be dropped before the repaint
  // is requested.
  kept_.invalidate();
  update();
}

void PatternCandleStrip::paintEvent(QPaintEvent*) {
  // The candles change only with the size and the opacity: a repaint draws the kept picture
  // rather than an antialiased frame and a path per candle.
  kept_.paint(this, [this](QPainter& painter) { paintStrip(painter); });
}

void PatternCandleStrip::paintStrip(QPainter& painter) const {
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(opacity_);
  QRectF canvas(rect());
  if (framed_) {
    QPainterPath clip;
    clip.addRoundedRect(canvas, 6, 6);
    painter.fillPath(clip, withOpacity(ChartColors::black(), 0.82));
    // Of the fixed height of 68 this leaves 56 for the candles.
    canvas = canvas.adjusted(4, 6, -4, -6);
  }
  // The draw list starts at 0,0, so the origin moves to the corner of the inset canvas.
  painter.translate(canvas.topLeft());
  paintDrawList(painter, drawCandles(flags_, trendCount_, canvas.width(), canvas.height()));
}

}  // namespace brevants
