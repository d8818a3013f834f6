#pragma once

#include <QWidget>

#include "signals/IndicatorSnapshot.h"
#include "ui/cards/DrawList.h"

namespace brevants {

// One indicator reading: a label over its value, coloured when it lies beyond a threshold.
struct IndicatorBadgeView {
  enum class IndicatorHighlight { neutral, bullish, bearish };
  QString label;
  QString value;
  IndicatorHighlight highlight = IndicatorHighlight::neutral;
};

// The RSI, %K and %D badges of a card and the LONG / SHORT tag when the reading confirms one.
class IndicatorRowView : public QWidget {
 public:
  using Highlight = IndicatorBadgeView::IndicatorHighlight;

  static Highlight rsiHighlight(const IndicatorSnapshot& snapshot, const IndicatorGateOffsets& offsets);
  static Highlight stochasticHighlight(const IndicatorSnapshot& snapshot,
                                       const IndicatorGateOffsets& offsets);
  static std::vector<IndicatorBadgeView> badges(const IndicatorSnapshot& snapshot,
                                                const IndicatorGateOffsets& offsets);
  // "LONG", "SHORT" or empty.
  static QString tag(const IndicatorSnapshot& snapshot, const IndicatorGateOffsets& offsets);

  // The row's shapes with its top-left corner at `origin`; `size` receives the row's size.
  static DrawList shapes(const IndicatorSnapshot& snapshot, const IndicatorGateOffsets& offsets,
                         QPointF origin, QSizeF* size = nullptr);
  static double rowHeight();

  explicit IndicatorRowView(IndicatorSnapshot indicators, QWidget* parent = nullptr);
  void setIndicators(const IndicatorSnapshot& indicators);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  IndicatorSnapshot indicators_;
};

}  // namespace brevants
