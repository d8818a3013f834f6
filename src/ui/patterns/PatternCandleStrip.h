#pragma once

#include <QWidget>

#include <vector>

#include "signals/Candlestick.h"
#include "ui/cards/DrawList.h"
#include "ui/cards/KeptImage.h"

namespace brevants {

// A pattern's colours drawn as sample candles.
class PatternCandleStrip : public QWidget {
 public:
  // One sample candle per flag: the run moves 1.15 up or 1.45 down per candle, an exception only
  // 0.45, the reversal like the run; the first candle opens at 40.
  static std::vector<Candlestick> sampleCandles(const std::vector<bool>& flags, int trendCount);
  // The candles scaled to a w × h canvas, wick under body.
  static DrawList drawCandles(const std::vector<bool>& flags, int trendCount, double w, double h);

  // `framed`: the guide's look (56 points high on a dark rounded background); otherwise the strip
  // fills the frame its owner gives it.
  PatternCandleStrip(std::vector<bool> flags, int trendCount, bool framed, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  // Draws the whole strip at this opacity (a switched-off pattern is dimmed).
  void setOpacity(double opacity);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void paintStrip(QPainter& painter) const;

  std::vector<bool> flags_;
  int trendCount_;
  bool framed_;
  double opacity_ = 1.0;
  KeptImage kept_;
};

}  // namespace brevants
