#pragma once

#include <QWidget>

#include <optional>
#include <span>
#include <vector>

#include "signals/Candlestick.h"
#include "signals/IndicatorSnapshot.h"
#include "ui/cards/DrawList.h"
#include "ui/cards/KeptImage.h"

namespace brevants {

// RSI and Stochastic lines for the newest candles of a series, under a candle chart.
class IndicatorStripView : public QWidget {
 public:
  // One entry per displayed candle, oldest first; an absent entry has no point on its line.
  struct Series {
    std::vector<std::optional<double>> rsi;
    std::vector<std::optional<double>> k;
    std::vector<std::optional<double>> d;
    bool operator==(const Series&) const = default;
  };

  // Empty lists when there is nothing to display, and also when a price is not a finite number.
  static Series series(std::span<const Candlestick> allCandles, size_t displayCount);
  static double yForValue(double value, double h);
  // The stretches of a line: a missing value breaks it.
  static std::vector<QPolygonF> linePath(const std::vector<std::optional<double>>& values, double step,
                                         double h);
  static QLineF guideLinePath(double y, double w);
  // Everything the strip paints on a w × h canvas, back to front.
  static DrawList shapes(const Series& series, size_t displayCount, const IndicatorGateOffsets& offsets,
                         double w, double h);

  IndicatorStripView(std::vector<Candlestick> allCandles, size_t displayCount, double height,
                     QWidget* parent = nullptr);
  void setCandles(std::vector<Candlestick> allCandles, size_t displayCount);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<Candlestick> allCandles_;
  size_t displayCount_;
  double height_;
  Series series_;
  KeptImage kept_;
  IndicatorGateOffsets keptOffsets_;
};

}  // namespace brevants
