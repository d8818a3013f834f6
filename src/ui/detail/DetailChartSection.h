#pragma once

#include <optional>
#include <string>
#include <vector>

#include "signals/Candlestick.h"
#include "signals/IndicatorSnapshot.h"
#include "ui/cards/AlertCandlestickCanvas.h"

class QLabel;
class QWidget;

namespace brevants {

class IndicatorRowView;
class IndicatorStripView;
struct AlertCardDetailModel;

// The card's chart with its alert markers, the indicator lines under it and the legend, or the
// placeholder while the card has no candles.
class DetailChartSection {
 public:
  // What the section shows.
  struct Key {
    std::string granularity;
    bool running = false;
    std::vector<Candlestick> candles;
    std::vector<AlertChartMarker> markers;
    std::optional<IndicatorSnapshot> indicators;
    bool operator==(const Key&) const = default;
    // Same sections, only other values in them.
    // A timeframe switch between two charts only changes the chart and its caption; the
    // placeholder without candles names the timeframe.
    bool sameShape(const Key& o) const {
      return running == o.running && candles.empty() == o.candles.empty() &&
             (!candles.empty() || granularity == o.granularity) &&
             indicators.has_value() == o.indicators.has_value();
    }
  };

  // The chart widgets belong to `sheet` for its whole life; the section borrows them.
  DetailChartSection(QWidget* sheet, std::string symbol);
  ~DetailChartSection();
  DetailChartSection(const DetailChartSection&) = delete;
  DetailChartSection& operator=(const DetailChartSection&) = delete;

  QWidget* build(const AlertCardDetailModel& model, const Key& key);
  void patch(const AlertCardDetailModel& model, const Key& key);
  // Hands the chart widgets back to the sheet before the section around them goes.
  void release();

 private:
  QWidget* sheet_;
  const std::string symbol_;
  AlertCandlestickCanvas* canvas_ = nullptr;
  IndicatorStripView* strip_ = nullptr;
  QLabel* subtitle_ = nullptr;
  IndicatorRowView* indicators_ = nullptr;
};

}  // namespace brevants
