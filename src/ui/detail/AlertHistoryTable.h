#pragma once

#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "alerts/Brevant.h"
#include "ui/detail/AlertCardDetailModel.h"

namespace brevants {

// The card's alerts as a table (When, Signal, Price, RSI, Since, Best, Worst); a click on a row
// selects its alert, a click on the selected row clears the selection. From the keyboard, Up and
// Down move a ringed row and Space or Return clicks it.
class AlertHistoryTable : public QWidget {
 public:
  struct Row {
    Brevant alert;
    HistoryRowMetrics metrics;
  };

  AlertHistoryTable(std::vector<Row> rows, std::optional<std::string> selectedID,
                    std::function<void(const std::string&)> onClick, QWidget* parent = nullptr);

  // New figures for the rows (a new price moves them) and the selection, without a new table.
  void setRows(std::vector<Row> rows, std::optional<std::string> selectedID);

  // The y range of a row and the row at a point (for clicks and tests).
  int rowAt(QPoint point) const;
  QRect rowRect(int row) const;
  QSize sizeHint() const override;
  // The cursor rectangle is the ringed row: what a scroll area brings into view with the focus.
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

  // "+1.25%" / "—" and its colour.
  static QString metricText(std::optional<double> value);
  static QColor metricColor(std::optional<double> value);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;

 private:
  double headerHeight() const;
  double rowHeight() const;
  void showRow(int row);

  std::vector<Row> rows_;
  std::optional<std::string> selectedID_;
  int keyRow_ = 0;  // the row the keyboard is on
  std::function<void(const std::string&)> onClick_;
};

}  // namespace brevants
