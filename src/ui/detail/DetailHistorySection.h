#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/detail/AlertCardDetailModel.h"

class QPushButton;
class QWidget;

namespace brevants {

class AlertHistoryTable;

// The card's alert history: the table of its alerts, newest first, with the button that shows
// them all or fewer, or the text that says none has fired yet.
class DetailHistorySection {
 public:
  // What the section shows.
  struct Key {
    std::string granularity;
    std::vector<std::string> ids;  // newest first
    size_t shownRows = 0;
    std::vector<HistoryRowMetrics> rowMetrics;
    bool showAll = false;
    std::optional<std::string> selectedAlertID;
    bool operator==(const Key&) const = default;
    // The table takes other rows in place; the section is built anew only when the empty-state
    // text or the expand button comes or goes.
    bool sameShape(const Key& o) const {
      return granularity == o.granularity && ids.empty() == o.ids.empty() && hasExpand() == o.hasExpand();
    }
    bool hasExpand() const { return ids.size() > AlertCardDetailModel::kHistoryPreviewCount; }
  };

  // `select` is a click on a row, `toggleShowAll` one on the expand button.
  DetailHistorySection(std::string symbol, std::function<void(const std::string&)> select,
                       std::function<void()> toggleShowAll);

  QWidget* build(const AlertCardDetailModel& model, const Key& key);
  // Only while the section holds its table.
  bool canPatch() const { return table_ != nullptr; }
  void patch(const AlertCardDetailModel& model, const Key& key);

 private:
  const std::string symbol_;
  std::function<void(const std::string&)> select_;
  std::function<void()> toggleShowAll_;
  AlertHistoryTable* table_ = nullptr;
  QPushButton* expand_ = nullptr;
};

}  // namespace brevants
