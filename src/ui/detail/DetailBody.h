#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "ui/detail/DetailBannerSection.h"
#include "ui/detail/DetailChartSection.h"
#include "ui/detail/DetailHistorySection.h"
#include "ui/detail/DetailOtherTimeframesSection.h"
#include "ui/detail/DetailPatternsSection.h"
#include "ui/detail/DetailStatsSection.h"

class QVBoxLayout;
class QWidget;

namespace brevants {

// The sheet's scrolling column and its sections, top to bottom; an absent one takes no room.
// A render rebuilds only the sections whose key changed, and the sections that change with every
// bar or every alert of the symbol (chart, counts, history, patterns, other timeframes) are
// patched in place while their shape stays the same: rebuilding the body took tens of
// milliseconds, long enough to stall a scroll under a heavy stream, and an alert storm pushes the
// card's alerts out of the history one by one.
class DetailBody {
 public:
  // What each section shows.
  struct Key {
    DetailBannerSection::Key banner;
    DetailChartSection::Key chart;
    DetailStatsSection::Key stats;
    DetailHistorySection::Key history;
    DetailPatternsSection::Key patterns;
    DetailOtherTimeframesSection::Key others;
  };
  // What the sections do for the sheet: a click on a history row, on the history's expand button,
  // on another timeframe's row.
  struct Actions {
    std::function<void(const std::string&)> selectAlert;
    std::function<void()> toggleShowAllHistory;
    std::function<void(const std::string&)> chooseGranularity;
  };

  // `column` holds the sections, before its closing stretch; `sheet` owns the chart widgets.
  DetailBody(QWidget* sheet, QVBoxLayout* column, const std::string& symbol, Actions actions);
  ~DetailBody();
  DetailBody(const DetailBody&) = delete;
  DetailBody& operator=(const DetailBody&) = delete;

  void show(const AlertCardDetailModel& model, std::unique_ptr<Key> key);
  bool showsBanner() const { return shown_ && shown_->banner.alert; }

 private:
  enum class Section { banner, chart, stats, history, patterns, others, count };
  void place(Section section, QWidget* widget);

  QVBoxLayout* column_;
  DetailChartSection chart_;
  DetailStatsSection stats_;
  DetailHistorySection history_;
  DetailPatternsSection patterns_;
  DetailOtherTimeframesSection others_;
  std::array<QWidget*, static_cast<size_t>(Section::count)> sections_{};
  std::unique_ptr<Key> shown_;
};

}  // namespace brevants
