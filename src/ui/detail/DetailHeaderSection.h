#pragma once

#include <functional>
#include <string>
#include <vector>

class QDialog;
class QLabel;
class QString;
class QWidget;

namespace brevants {

class SegmentedPicker;
struct AlertCardDetailModel;

// The top of the sheet: the symbol with its price and change over the chart, the status line,
// the timeframe picker and Done.
class DetailHeaderSection {
 public:
  // `pick` takes the index of the timeframe chosen in the picker; Done accepts `sheet`.
  QWidget* build(QDialog* sheet, const std::string& symbol, const std::vector<std::string>& granularities,
                 std::function<void(int)> pick);
  // `selected` is the index of the shown timeframe among the picker's.
  void update(const AlertCardDetailModel& model, bool running, const QString& status, int selected);

 private:
  QLabel* price_ = nullptr;
  QLabel* change_ = nullptr;
  QLabel* statusDot_ = nullptr;
  QLabel* status_ = nullptr;
  SegmentedPicker* picker_ = nullptr;
};

}  // namespace brevants
