#pragma once

#include <QWidget>

#include <span>
#include <string>
#include <vector>

#include "platform/Date.h"
#include "signals/Candlestick.h"
#include "ui/cards/DrawList.h"
#include "ui/cards/KeptImage.h"

namespace brevants {

// An alert on the chart: a triangle under (long) or over (short) the candle it fired on.
struct AlertChartMarker {
  std::string id;
  Date time;
  bool isLong = true;
  bool isHighlighted = false;

  bool operator==(const AlertChartMarker&) const = default;
};

struct CandlestickCanvasOptions {
  std::vector<AlertChartMarker> markers;
  bool showsVolume = false;
  bool showsLastPrice = false;
};

// The shapes of one chart on a canvas of width w and height h, back to front. Nothing at all when
// there are no candles, and also when a price or volume is not a finite number (such a series
// would scale every other candle into nonsense).
DrawList candlestickCanvasShapes(std::span<const Candlestick> candles,
                                 const CandlestickCanvasOptions& options, double w, double h);

// True when every price and volume of every candle is a finite number.
bool candlesAreFinite(std::span<const Candlestick> candles);

// The chart drawn by the card tile and the card detail sheet: takes the width it is given and a
// fixed height, repaints everything from its fields.
class AlertCandlestickCanvas : public QWidget {
 public:
  AlertCandlestickCanvas(std::vector<Candlestick> candlesticks, double height,
                         std::vector<AlertChartMarker> markers, bool showsVolume, bool showsLastPrice,
                         QWidget* parent = nullptr);

  void setCandlesticks(std::vector<Candlestick> candlesticks);
  void setMarkers(std::vector<AlertChartMarker> markers);
  // Rounds the canvas's corners, as its owners clip it.
  void setCornerRadius(double radius);
  const std::vector<Candlestick>& candlesticks() const { return candlesticks_; }
  const std::vector<AlertChartMarker>& markers() const { return options_.markers; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<Candlestick> candlesticks_;
  CandlestickCanvasOptions options_;
  double height_;
  double cornerRadius_ = 0;
  KeptImage kept_;
};

// Paints a chart into a rectangle of an existing painter (the tile paints its mini chart itself).
void paintCandlestickChart(QPainter& painter, const QRectF& rect, std::span<const Candlestick> candles,
                           const CandlestickCanvasOptions& options, double cornerRadius);

}  // namespace brevants
