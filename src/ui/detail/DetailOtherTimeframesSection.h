#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/detail/AlertCardDetailModel.h"

class QLabel;
class QWidget;

namespace brevants {

// The sheet's symbol on each of its other timeframes: price, RSI and alert state, one row each;
// a click on a row switches the sheet to that timeframe.
class DetailOtherTimeframesSection {
 public:
  // What the section shows.
  struct Key {
    std::vector<OtherTimeframeRow> rows;
    bool operator==(const Key&) const = default;
    // A timeframe switch renames the rows in place.
    bool sameShape(const Key& o) const { return rows.size() == o.rows.size(); }
  };

  DetailOtherTimeframesSection(std::string symbol, std::function<void(const std::string&)> choose);

  QWidget* build(const AlertCardDetailModel& model);
  void patch(const AlertCardDetailModel& model);

 private:
  struct Row {
    std::string granularity;
    QWidget* row = nullptr;
    QLabel* badge = nullptr;
    QLabel* price = nullptr;
    QLabel* rsi = nullptr;
    QLabel* state = nullptr;
  };
  const std::string symbol_;
  std::function<void(const std::string&)> choose_;
  std::vector<Row> rows_;
};

}  // namespace brevants
